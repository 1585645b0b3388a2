/*
 * Fills the process's key into the JavaScript that gives a page its window.vellum object. In that
 * script, invoke posts a command to the vellum-ipc scheme with the key in a header, then returns
 * the reply, or throws it when the status is not a success. listen stores its callback under a
 * fresh number before telling the program, so an event that comes in early still finds it.
 * EventHub later calls deliver with those numbers.
 */
#include "vellum/bridge_script.hpp"

namespace vellum {
namespace {

// Everything the bridge uses is captured before any page script runs, so a
// page that replaces fetch or JSON later cannot read the key or the replies.
// The key lives only in this closure.
constexpr std::string_view kScript = R"js((() => {
  const key = "@KEY@";
  const endpoint = "vellum-ipc://localhost/";
  const fetchFn = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const listeners = new Map();
  let nextHandler = 1;

  async function invoke(command, args = {}) {
    const raw = args instanceof ArrayBuffer || isView(args);
    const response = await fetchFn(endpoint + encode(String(command)), {
      method: "POST",
      referrerPolicy: "no-referrer",
      body: raw ? args : stringify(args),
      headers: {
        "Content-Type": raw ? "application/octet-stream" : "application/json",
        "X-Vellum-Key": key,
      },
    });
    const type = response.headers.get("Content-Type") || "";
    const value = type.startsWith("application/json")
      ? await response.json()
      : await response.arrayBuffer();
    if (response.ok) return value;
    throw value;
  }

  async function listen(event, callback) {
    const handler = nextHandler++;
    listeners.set(handler, callback);
    try {
      await invoke("plugin:event|listen", { event, handler });
    } catch (error) {
      listeners.delete(handler);
      throw error;
    }
    return () => {
      listeners.delete(handler);
      return invoke("plugin:event|unlisten", { event, handler });
    };
  }

  function deliver(handlers, event, payload) {
    for (const handler of handlers) {
      const callback = listeners.get(handler);
      if (callback) callback({ event, payload });
    }
  }

  Object.defineProperty(window, "vellum", {
    value: Object.freeze({ invoke, listen, deliver }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)js";

}  // namespace

std::string make_bridge_script(std::string_view bridge_key) {
  std::string script(kScript);
  static constexpr std::string_view kSlot = "@KEY@";
  // The slot occurs once in the template, so one replace is enough. It has to be found: for npos,
  // replace throws std::out_of_range. The key lands unescaped inside a JavaScript string literal,
  // which works because Builder draws it from hex digits only.
  script.replace(script.find(kSlot), kSlot.size(), bridge_key);
  return script;
}

}  // namespace vellum
