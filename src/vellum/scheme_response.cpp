/*
 * Completes a custom-scheme request, either with a body, status and headers or with an error.
 * finish_request moves the body into a memory stream, wraps that in a response and hands it to
 * WebKit.
 */
#include "vellum/scheme_response.hpp"

#include <libsoup/soup.h>

#include "vellum/gobject.hpp"

namespace vellum {

void finish_request(WebKitURISchemeRequest* request, std::string body, const ResponseHead& head) {
  // Read before the move below, after which body no longer has a dependable size.
  const auto size = static_cast<gint64>(body.size());
  // WebKit may still read the stream after this function has returned, so the text lives on the
  // heap. The bytes object points into it without copying and deletes it with its last reference.
  auto* owned = new std::string(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      owned));
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  // A string_view need not end in NUL, which the C calls below rely on; the header names and
  // values are copied for the same reason.
  const std::string type(head.content_type);
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(head.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The page reads these from the header map; the content type alone is not enough.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (head.allow_any_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  for (const auto& [name, value] : head.extra_headers)
    soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void drop_request(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "request dropped"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace vellum
