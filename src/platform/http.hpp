#pragma once

// HTTP requests over libcurl: the one way Brivet talks to network services.
// Every request follows the same rules: redirects are never followed; a
// connect limit and a total limit always apply; a header name or value with a
// control character is refused before anything is sent; loopback addresses
// never go through a proxy; the transfer is never traced (no verbose output,
// no debug callback), so a key in a header cannot reach a log. Header
// buffers are wiped before they are freed.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_string.hpp"

namespace brivet::http {

struct Limits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    std::chrono::milliseconds total{std::chrono::seconds(30)};
    // Longest wait for the next bytes of the exchange; nothing: only the limits above.
    std::optional<std::chrono::milliseconds> idle;
};

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<Header> headers;
    // The "Authorization" value, kept apart because it holds a key (see `bearer`).
    std::optional<SecretString> authorization;
    std::string body;  // sent as is; set a "Content-Type" header with it
};

// "Bearer " followed by the key, as a secret of its own.
SecretString bearer(const SecretString& key);

struct ResponseHead {
    long status = 0;
    std::vector<Header> headers;                  // in the order received
    std::optional<std::uint64_t> content_length;  // as the server declared it
    // The first header of that name, compared ignoring ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class Flow { Continue, Stop };

enum class FailureKind {
    InvalidRequest,  // refused before sending: malformed address or method, control characters in a header
    Connect,         // no answer: resolving, connecting, the TLS handshake or sending failed
    TimedOut,        // a time limit ran out (before or after the answer began: see `status`)
    Interrupted,     // the connection failed while the answer was arriving
    Cancelled,       // the abort flag was raised
    Stopped,         // a handler returned Flow::Stop
    TooLarge,        // fetch: the body was declared or grew larger than its cap
};

struct Failure {
    FailureKind kind;
    long status = 0;     // the answer's status when its head had arrived, else 0
    std::string detail;  // for logs: never holds a header value or a body
    bool responded() const { return status != 0; }
};

struct StreamHandlers {
    // Once, when the status line and headers are complete.
    std::function<Flow(const ResponseHead&)> on_head;
    // Each piece of the body as it arrives (before any decoding: bytes as sent).
    std::function<Flow(std::string_view)> on_data;
    // Raised by another thread to end the transfer; seen within about a second.
    const std::atomic<bool>* abort = nullptr;
};

struct Response {
    ResponseHead head;
    std::string body;
};

// How many body bytes to accept for an answer of a given status; nothing:
// the body is not wanted and is not read.
using BodyCap = std::function<std::optional<std::size_t>(long status)>;
BodyCap body_cap(std::size_t cap);                   // any status
BodyCap body_cap_for(long status, std::size_t cap);  // only that status

// A connection handle with its limits. One thread at a time; consecutive
// requests may reuse the connection.
class Client {
public:
    // Fails only when libcurl cannot give a handle (the reason is for logs).
    static std::expected<Client, std::string> create(Limits limits);

    Client(Client&& other) noexcept;
    Client& operator=(Client&&) = delete;
    Client(const Client&) = delete;
    ~Client();

    // Sends the request and hands the answer to the handlers as it arrives.
    std::expected<void, Failure> stream(const Request& request, const StreamHandlers& handlers);

    // The whole answer. A declared length above the status's cap is refused
    // before any body byte is read; a body that grows past it stops the transfer.
    std::expected<Response, Failure> fetch(const Request& request, const BodyCap& cap,
                                           const std::atomic<bool>* abort = nullptr);

private:
    Client(void* handle, Limits limits) : handle_(handle), limits_(limits) {}
    void* handle_;  // CURL*
    Limits limits_;
};

// "localhost", 127.0.0.0/8 or ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

// Whether a header name is an HTTP token and a value is free of control characters.
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace brivet::http
