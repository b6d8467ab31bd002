#pragma once

// The command socket: command-line tools of the same user write one JSON
// request per connection; the interface answers it through the bridge, and
// the answer goes back as one JSON line. The server never looks inside
// requests or answers.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace brivet {

class CliBridge;

namespace brivet_cli {

struct SocketLimits {
    std::size_t max_line_bytes = 1'048'576;                              // the request line with its line feed
    std::chrono::milliseconds io_timeout{std::chrono::seconds(3)};       // the whole request line; the whole answer
    std::chrono::milliseconds answer_timeout{std::chrono::seconds(25)};  // the interface's answer
    std::size_t connections_served_at_once = 8;
};

struct SocketOptions {
    std::filesystem::path directory;  // holds "rpc.sock" and "server.lock"
    SocketLimits limits;
};

// "brivet-desktop-" followed by the effective user id, in `parent`.
std::filesystem::path socket_directory_in(const std::filesystem::path& parent);
// The one under "/tmp" that command-line tools look for.
std::filesystem::path default_socket_directory();

class SocketServer {
public:
    // Claims the directory (a real directory of this user, closed to
    // everyone else, never repaired), takes "server.lock", replaces a stale
    // "rpc.sock", listens, and serves connections on threads of its own,
    // several at once, so one slow client cannot keep the others waiting.
    // The error says why there is no socket.
    static std::expected<std::unique_ptr<SocketServer>, std::string> start(CliBridge& bridge, SocketOptions options);

    // The application never stops its server; tests do. Waits for the
    // connections being served. The socket file stays behind.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

private:
    SocketServer(CliBridge& bridge, SocketLimits limits, UniqueFd lock, UniqueFd listening);
    void accept_loop();
    void serve_loop();

    struct Accepted {
        UniqueFd connection;
        std::uint64_t number = 0;
    };

    CliBridge& bridge_;
    SocketLimits limits_;
    UniqueFd lock_;  // held for as long as the server runs
    UniqueFd listening_;

    // Accepted connections wait here for a free worker; the accept thread
    // takes a connection only when a worker is free to serve it, and the rest
    // wait in the socket's backlog.
    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::deque<Accepted> queued_;
    std::size_t idle_workers_ = 0;
    bool stopping_ = false;

    std::vector<std::thread> workers_;
    std::thread accept_thread_;
};

// Where this process serves the socket: the default directory, unless a build
// for tests running several copies side by side gives each its own.
struct SocketLocation {
    std::filesystem::path directory = default_socket_directory();
};

// The start-up step: the server in `directory`, for the rest of the process.
// A failure is only logged ("Brivet CLI socket is unavailable: ...").
std::unique_ptr<SocketServer> start_for_process(CliBridge& bridge, const std::filesystem::path& directory);

}  // namespace brivet_cli
}  // namespace brivet
