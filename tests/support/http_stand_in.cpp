#include "support/http_stand_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace brivet::testing {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

Reply Reply::json(int status, std::string body) { return with_body(status, std::move(body), "application/json"); }

Reply Reply::with_body(int status, std::string body, std::string content_type) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(content_type)}};
    reply.pieces = {Piece{std::move(body)}};
    return reply;
}

HttpStandIn::HttpStandIn(Loopback address) : address_(address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address == Loopback::V6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *v4;
    }
    listener_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("the HTTP stand-in could not listen");
    }
    port_ = ntohs(address == Loopback::V6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpStandIn::~HttpStandIn() {
    // The wake pipe stays readable from now on: every poll of the stand-in sees it.
    (void)!::write(wake_[1], "x", 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string HttpStandIn::origin() const {
    return (address_ == Loopback::V6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_);
}

void HttpStandIn::route(const std::string& method, const std::string& path, Reply reply) {
    route(method, path, [reply](const RecordedRequest&) { return reply; });
}

void HttpStandIn::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> HttpStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> HttpStandIn::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (request.path() == path) matching.push_back(std::move(request));
    }
    return matching;
}

bool HttpStandIn::wait_until_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return serving_changed_.wait_for(lock, timeout, [this] { return serving_ == 0; });
}

bool HttpStandIn::pause(int connection, std::chrono::milliseconds delay) {
    auto until = std::chrono::steady_clock::now() + delay;
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fds[2] = {{connection, POLLRDHUP, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents || fds[0].revents) return false;
        if (left.count() <= 0) return true;
    }
}

void HttpStandIn::accept_loop() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        ++serving_;
        connections_.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
            {
                std::lock_guard done(mutex_);
                --serving_;
            }
            serving_changed_.notify_all();
        });
    }
}

void HttpStandIn::serve(int connection) {
    // The request: head up to the blank line, then a body of its declared length.
    std::string received;
    std::size_t head_end;
    char buffer[65536];
    auto read_more = [&]() {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, 10000) <= 0 || fds[1].revents) return false;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more()) return;
    }
    RecordedRequest request;
    std::string_view head(received.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    while (line_end != std::string_view::npos && line_end < head.size()) {
        std::size_t next = head.find("\r\n", line_end + 2);
        std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? next : next - line_end - 2);
        line_end = next;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        if (same_ignoring_case(name, "content-length")) content_length = std::stoul(value);
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    while (received.size() < head_end + 4 + content_length) {
        if (!read_more()) return;
    }
    request.body = received.substr(head_end + 4, content_length);

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto it = routes_.find({request.method, request.path()});
        if (it != routes_.end()) handler = it->second;
    }
    Reply reply = handler ? handler(request) : Reply::json(404, "{}");
    if (reply.close_without_answer) return;
    if (!pause(connection, reply.stall_before_head)) return;

    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) answer += name + ": " + value + "\r\n";
    if (!reply.close_delimited) {
        std::uint64_t total = 0;
        for (const auto& piece : reply.pieces) total += piece.bytes.size();
        answer += "Content-Length: " + std::to_string(reply.declared_length.value_or(total)) + "\r\n";
    }
    answer += "Connection: close\r\n\r\n";
    if (reply.before_head) reply.before_head();
    if (!send_all(connection, answer)) return;
    for (const auto& piece : reply.pieces) {
        if (!pause(connection, piece.delay)) return;
        if (!send_all(connection, piece.bytes)) return;
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read to the end before the socket closes under it.
    while (read_more()) {}
}

}  // namespace brivet::testing
