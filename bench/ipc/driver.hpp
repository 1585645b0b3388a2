#pragma once
// The page side of the round-trip benchmark, the same for our channel and the
// floor: only the expression that makes one call differs. The script runs in
// the page's main world and answers its figures as key=value text, so neither
// program needs to parse anything. Throughput comes from here; so do the
// concurrent per-call latencies (tens of milliseconds, where the 1 ms steps of
// performance.now() do no harm). Sequential latencies come from call_stamps.hpp.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "page_call.hpp"
#include "vellum/gobject.hpp"

namespace bench {

struct DriverOptions {
  int calls = 10000;   // per pattern
  int warmup = 500;    // sequential calls first, not counted: JIT and caches settle;
                       // one uncounted concurrent burst of `calls` precedes the counted one
};

inline std::string replace_all(std::string text, const std::string& slot, const std::string& value) {
  for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size()))
    text.replace(at, slot.size(), value);
  return text;
}

// CALL: an expression that starts one call and yields a promise of its reply,
// which must be null.
inline std::string driver_script(const std::string& call, const DriverOptions& options) {
  static const std::string kBody = R"js(
const N = @N@, WARMUP = @WARMUP@;
const call = () => @CALL@;
const check = (v) => { if (v !== null) throw new Error("unexpected reply " + JSON.stringify(v)); };
const sorted = (a) => Float64Array.from(a).sort();
const at = (s, q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
const median = (s) => s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
const us = (ms) => (ms * 1000).toFixed(1);

// The smallest step performance.now() takes here: per-call times are only as
// fine as this.
let clock = Infinity;
for (let i = 0, last = performance.now(); i < 1e6 && clock > 0.001; ++i) {
  const t = performance.now();
  if (t > last) { clock = Math.min(clock, t - last); last = t; }
}

for (let i = 0; i < WARMUP; ++i) check(await call());

let start = performance.now();
for (let i = 0; i < N; ++i) check(await call());
const seqTotal = performance.now() - start;

// Not counted either: the first burst of N pending calls also grows the page's
// heap and the engine's buffers, which later bursts find in place.
await Promise.all(Array.from({length: N}, () => call().then(check)));

const con = new Float64Array(N);
const pending = new Array(N);
start = performance.now();
for (let i = 0; i < N; ++i) {
  const s = performance.now();
  pending[i] = call().then((v) => { con[i] = performance.now() - s; check(v); });
}
await Promise.all(pending);
const conTotal = performance.now() - start;

const b = sorted(con);
return [
  `calls=${N}`,
  `seq_per_s=${(N / seqTotal * 1000).toFixed(0)}`,
  `seq_mean_us=${us(seqTotal / N)}`,
  `con_per_s=${(N / conTotal * 1000).toFixed(0)}`,
  `con_total_ms=${conTotal.toFixed(1)}`,
  `con_median_us=${us(median(b))}`,
  `con_p99_us=${us(at(b, 0.99))}`,
  `clock_us=${us(clock)}`,
].join(" ");
)js";
  std::string body = replace_all(kBody, "@N@", std::to_string(options.calls));
  body = replace_all(body, "@WARMUP@", std::to_string(options.warmup));
  return replace_all(body, "@CALL@", call);
}

// Runs the script in the view's page until it answers. Returns the text, or
// "error=..." with what went wrong (no blanks, so the result stays one field).
inline std::string run_driver(WebKitWebView* view, const std::string& script) {
  auto answer = testing_support::call_page_function(view, script, 24 * 3600 * 1000);
  if (answer.done) return answer.text;
  std::string why = answer.failure;
  for (char& c : why)
    if (c == ' ') c = '_';
  return "error=" + why;
}

// Spins until the view has finished loading url (load just started by the
// caller); false if it failed or landed elsewhere.
inline bool wait_for_load(WebKitWebView* view, const std::string& url) {
  struct State {
    bool finished = false;
    bool failed = false;
  } state;
  const gulong changed = g_signal_connect(view, "load-changed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<State*>(data)->finished = true;
      }), &state);
  const gulong failed = g_signal_connect(view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) -> gboolean {
        std::fprintf(stderr, "ipc: loading %s failed: %s\n", uri, error->message);
        static_cast<State*>(data)->failed = true;
        return FALSE;
      }), &state);
  while (!state.finished) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(view, changed);
  g_signal_handler_disconnect(view, failed);
  const char* uri = webkit_web_view_get_uri(view);
  if (state.failed || !uri || url != uri) {
    std::fprintf(stderr, "ipc: the view shows %s, not %s\n", uri ? uri : "nothing", url.c_str());
    return false;
  }
  return true;
}

// Ends the process if the run hangs: a benchmark left waiting helps nobody.
inline void give_up_after(guint seconds) {
  g_timeout_add_seconds(seconds, [](gpointer) -> gboolean {
    std::fputs("ipc: the run did not finish in time\n", stderr);
    std::_Exit(1);
  }, nullptr);
}

}  // namespace bench
