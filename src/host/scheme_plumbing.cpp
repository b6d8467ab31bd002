/*
 * Wraps a scheme response's status, headers and body in WebKit's reply objects and finishes the
 * request with them.
 */
#include "host/scheme_plumbing.hpp"

#include <libsoup/soup.h>

namespace brivet::host {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The string lives on the heap because the stream may be read after this function returns; the
    // free function below deletes it with the last reference to the bytes.
    auto* body = new std::string(std::move(response.body));
    const auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), +[](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    if (!response.headers.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The match is exact: a header spelled "content-type" is still appended but does not
            // set the reply's content type.
            if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(reply, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

}  // namespace brivet::host
