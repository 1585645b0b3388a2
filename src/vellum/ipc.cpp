/*
 * Answers the requests pages post to the command scheme. handle_ipc_request settles OPTIONS itself
 * and passes the rest to dispatch, which checks the bridge key, gets a routing decision from
 * command name, labels and origin, reads the arguments and hands the call to a plugin or the
 * program's handler. The answer comes back through Reply and SchemeReply, which finishes the
 * request on the main thread whichever thread the command ended on.
 */
#include "vellum/ipc.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <exception>

#include "util/result.hpp"
#include "vellum/gobject.hpp"
#include "vellum/main_loop.hpp"
#include "vellum/names.hpp"
#include "vellum/plugins.hpp"
#include "vellum/scheme_response.hpp"

namespace vellum {
namespace {

// Answers one scheme request, from whichever thread the command finishes on.
class SchemeReply : public ReplySink {
 public:
  // Adds a reference of its own, because a command may answer long after WebKit's callback has
  // returned.
  explicit SchemeReply(WebKitURISchemeRequest* request) : request_(GRef<WebKitURISchemeRequest>::ref(request)) {}
  ~SchemeReply() override {
    // Never answered: end the request so the page and WebKit let go of it.
    if (request_) run_on_main([request = std::move(request_)] { drop_request(request.get()); });
  }
  // Runs at most once, since Reply drops later answers. The move leaves request_ null, which tells
  // the destructor that nothing is left to drop.
  void complete(bool ok, std::string json_text) override {
    // The closure takes our reference, so the request is only ever released on the main thread.
    run_on_main([request = std::move(request_), ok, body = std::move(json_text)]() mutable {
      finish_request(request.get(), std::move(body), ResponseHead{ok ? 200 : 400});
    });
  }
  void complete_bytes(std::string bytes) override {
    run_on_main([request = std::move(request_), body = std::move(bytes)]() mutable {
      finish_request(request.get(), std::move(body), ResponseHead{200, "application/octet-stream"});
    });
  }

 private:
  GRef<WebKitURISchemeRequest> request_;
};

// WebKit 2.50 sends no preflight to custom schemes; others may, and the
// bridge's key header would make one necessary.
void answer_preflight(WebKitURISchemeRequest* request) {
  ResponseHead head{204, "text/plain"};
  head.extra_headers = {{"Access-Control-Allow-Methods", "POST"},
                        {"Access-Control-Allow-Headers", "Content-Type, X-Vellum-Key"},
                        {"Access-Control-Max-Age", "86400"}};
  finish_request(request, {}, head);
}

// Undoes the bridge's encodeURIComponent: "/plugin%3Aevent%7Clisten" gives "plugin:event|listen".
// If an escape is malformed, the path is used as it stands, without its leading slash.
std::string command_name(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path) return {};
  if (*path == '/') ++path;
  GBytesPtr bytes(g_uri_unescape_bytes(path, -1, nullptr, nullptr));
  if (!bytes) return path;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // Built with the size, because an unescaped %00 would otherwise cut the name short.
  return std::string(data, size);
}

std::string read_body(WebKitURISchemeRequest* request) {
  // The getter hands over a reference, so it is adopted rather than added to. A null stream means
  // the request has no body.
  auto stream = GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  return body;
}

norvane::Result<Payload> read_payload(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  std::string body = read_body(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  // A prefix match, so parameters after the type do no harm. It comes before the empty check: an
  // empty raw body stays an empty byte vector, while any other empty body becomes JSON null.
  if (type && g_str_has_prefix(type, "application/octet-stream"))
    return Payload(Bytes(body.begin(), body.end()));
  if (body.empty()) return Payload(Json());
  // With exceptions switched off, bad text gives a discarded value, which the next line turns into
  // an error for the page.
  Json args = Json::parse(body, nullptr, false);
  if (args.is_discarded()) return norvane::make_error("the command arguments are not valid JSON");
  return Payload(std::move(args));
}

// The order matters: the body is read only once the key and the permission decision allow it, so a
// refused call costs no copying or parsing.
void dispatch(const IpcEnv& env, WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const PageClass page = classify_origin(origin);

  const char* key = headers ? soup_message_headers_get_one(headers, kKeyHeader) : nullptr;
  if (!key || !keys_match(key, env.bridge_key)) {
    std::fputs("vellum: ignored a command request without the bridge key of this process\n", stderr);
    // No Reply exists yet to end the request, so it is done by hand.
    drop_request(request);
    return;
  }

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto [window, webview] = env.labels_of(view);
  std::string name = command_name(request);
  Decision decision = check(*env.authority, name, window, webview, page);

  // From here each way out answers through reply; if all copies go away unanswered, SchemeReply's
  // destructor ends the request.
  Reply reply(std::make_shared<SchemeReply>(request));
  if (decision.route == Decision::Route::Refuse) {
    reply.reject(decision.refusal);
    return;
  }
  norvane::Result<Payload> args = read_payload(request, headers);
  if (!args) {
    reply.reject(args.error().message);
    return;
  }
  if (decision.route == Decision::Route::Plugin) {
    // reply is copied, and the copies share one state, so still only the first answer counts.
    run_plugin(PluginCall{env, view, decision.plugin, decision.plugin_command,
                          std::move(args.value()), reply});
    return;
  }
  CommandRequest command{name, std::move(args.value()), AppHandle(env.events), reply};
  // The request has been moved away by now, which is why name was copied into it. A handler that
  // declines must not have answered, or this rejection would be dropped.
  if (!env.handler || !env.handler(std::move(command))) reply.reject(not_found_text(name));
}

}  // namespace

// Goes through all bytes even after a mismatch, so the time taken does not show how many leading
// characters were right. Only a differing length returns early.
bool keys_match(std::string_view sent, std::string_view expected) {
  if (sent.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sent.size(); ++i)
    diff |= static_cast<unsigned char>(sent[i] ^ expected[i]);
  return diff == 0;
}

PageClass classify_origin(const char* origin) {
  // Browsers send the text "null" for an opaque origin; it counts as not local, as does a missing
  // header.
  if (!origin || g_str_equal(origin, "null")) return PageClass{false, origin ? origin : ""};
  // What our own pages send; everything else is parsed.
  if (g_str_equal(origin, kAppOrigin)) return PageClass{true, origin};
  GUriPtr uri(g_uri_parse(origin, G_URI_FLAGS_NONE, nullptr));
  // Only scheme and host are compared, so a port makes no difference. g_strcmp0 accepts null,
  // which covers an origin without a host.
  const bool local = uri && g_strcmp0(g_uri_get_scheme(uri.get()), std::string(kAppScheme).c_str()) == 0 &&
                     g_strcmp0(g_uri_get_host(uri.get()), std::string(kLoopbackHost).c_str()) == 0;
  return PageClass{local, origin};
}

void handle_ipc_request(const IpcEnv& env, WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Comes before the key check because a preflight only names the key header and does not carry
  // the key.
  if (g_strcmp0(method, "OPTIONS") == 0) {
    answer_preflight(request);
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  try {
    dispatch(env, request, headers);
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit; the request has been answered or dropped by its Reply.
    std::fprintf(stderr, "vellum: a command failed: %s\n", e.what());
  }
}

}  // namespace vellum
