#pragma once

// A scriptable HTTP/1.1 server on 127.0.0.1 standing in for a model service.
// Each route answers with a scripted reply (status, headers, declared length,
// body pieces with pauses between them, stalls), and every request is
// recorded, so a test can assert what was sent, with which headers, and that
// nothing was sent at all. One connection per request ("Connection: close").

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

    static Reply json(int status, std::string body);
    static Reply with_body(int status, std::string body, std::string content_type);
};

class HttpStandIn {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    HttpStandIn();
    ~HttpStandIn();
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;

    // Answers requests of this method whose path (query left out) is exactly `path`.
    void route(const std::string& method, const std::string& path, Reply reply);
    void route(const std::string& method, const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;

private:
    void accept_loop();
    void serve(int connection);
    // Waits unless the stand-in is stopping; false when it is.
    bool pause(std::chrono::milliseconds delay);

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopping_changed_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace brivet::testing
