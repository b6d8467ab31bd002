#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 (or ::1) standing in for a model
// service. Each route answers with a scripted reply (status, headers, declared
// length, body pieces with pauses between them, stalls), and every request is
// recorded, so a test can assert what was sent, with which headers, and that
// nothing was sent at all. One connection per request ("Connection: close").
// A client that hangs up ends its reply at once, even during a pause, so a
// test can wait for the server to fall idle to see that a transfer was dropped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brivet::testing {

struct RecordedRequest {
    std::string method;
    std::string target;  // the path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name, ignoring ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    std::string path() const { return target.substr(0, target.find('?')); }
};

struct Piece {
    std::string bytes;
    std::chrono::milliseconds delay{0};  // waited before the piece is sent
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    // The Content-Length sent: the pieces' total unless declared here. With
    // `close_delimited` none is sent and the body ends when the connection does.
    std::optional<std::uint64_t> declared_length;
    bool close_delimited = false;
    std::vector<Piece> pieces;
    std::chrono::milliseconds stall_before_head{0};
    bool close_without_answer = false;  // drop the connection once the request is read
    std::function<void()> before_head;  // called as the status line is about to go out

    static Reply json(int status, std::string body);
    static Reply with_body(int status, std::string body, std::string content_type);
};

class HttpStandIn {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    enum class Loopback { V4, V6 };

    explicit HttpStandIn(Loopback address = Loopback::V4);
    ~HttpStandIn();
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    // "http://127.0.0.1:<port>", or "http://[::1]:<port>"
    std::string origin() const;
    std::uint16_t port() const { return port_; }

    // Answers requests of this method whose path (query left out) is exactly `path`.
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;

    // Waits until no connection is being served; false if one still is at the timeout.
    bool wait_until_idle(std::chrono::milliseconds timeout) const;

private:
    void accept_loop();
    void serve(int connection);
    // Waits unless the stand-in is stopping or the client hung up; false then.
    bool pause(int connection, std::chrono::milliseconds delay);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    Loopback address_;
    mutable std::mutex mutex_;
    mutable std::condition_variable serving_changed_;
    int serving_ = 0;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace brivet::testing
