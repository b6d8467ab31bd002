#include "brivet_cli/socket_server.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "brivet_cli/connection.hpp"
#include "common/result.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "platform/unix_socket.hpp"

namespace brivet::brivet_cli {
namespace {

using Started = std::expected<void, std::string>;

std::string errno_text() { return std::strerror(errno); }

// The directory is the socket's access control, so it must already be right:
// a real directory of this user that nobody else may enter. It is never repaired.
Started claim_directory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text());
    if (!paths::check_private_dir(directory)) return std::unexpected("unsafe socket directory");
    return {};
}

std::expected<UniqueFd, std::string> take_server_lock(const std::filesystem::path& directory) {
    auto lock = TRY(files::open_no_follow(directory / "server.lock", O_WRONLY | O_CREAT, 0600));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(errno_text());
    return lock;
}

// A socket file left by a server that died is removed; one that is not ours,
// or that a live server answers on, is left alone.
Started clear_stale_socket(const std::filesystem::path& socket) {
    struct stat info {};
    if (::lstat(socket.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(errno_text());
    }
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected("unsafe socket path");
    auto connection = connect_unix_socket(socket);
    if (connection) return std::unexpected("another Brivet desktop owns the socket");
    if (connection.error().code != ECONNREFUSED) return std::unexpected(connection.error().text);
    if (::unlink(socket.c_str()) != 0) return std::unexpected(errno_text());
    return {};
}

}  // namespace

std::filesystem::path socket_directory_in(const std::filesystem::path& parent) {
    return parent / ("brivet-desktop-" + std::to_string(::geteuid()));
}

std::filesystem::path default_socket_directory() { return socket_directory_in("/tmp"); }

std::expected<std::unique_ptr<SocketServer>, std::string> SocketServer::start(CliBridge& bridge,
                                                                              SocketOptions options) {
    TRY(claim_directory(options.directory));
    auto lock = TRY(take_server_lock(options.directory));
    auto socket = options.directory / "rpc.sock";
    TRY(clear_stale_socket(socket));
    auto listening = listen_unix_socket(socket);
    if (!listening) return std::unexpected(listening.error().text);

    std::unique_ptr<SocketServer> server(
        new SocketServer(bridge, options.limits, std::move(lock), std::move(*listening)));
    try {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, options.limits.connections_served_at_once); ++i) {
            server->workers_.emplace_back([raw = server.get()] { raw->serve_loop(); });
        }
        server->accept_thread_ = std::thread([raw = server.get()] { raw->accept_loop(); });
    } catch (const std::system_error& error) {
        return std::unexpected(error.what());  // the destructor stops the threads already started
    }
    return server;
}

SocketServer::SocketServer(CliBridge& bridge, SocketLimits limits, UniqueFd lock, UniqueFd listening)
    : bridge_(bridge), limits_(limits), lock_(std::move(lock)), listening_(std::move(listening)) {}

SocketServer::~SocketServer() {
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_changed_.notify_all();
    ::shutdown(listening_.get(), SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    for (auto& worker : workers_) worker.join();
}

void SocketServer::accept_loop() {
    ::pthread_setname_np(::pthread_self(), "brivet-cli");
    std::uint64_t next_number = 0;
    while (true) {
        {
            std::unique_lock lock(queue_mutex_);
            queue_changed_.wait(lock, [&] { return stopping_ || queued_.size() < idle_workers_; });
            if (stopping_) return;
        }
        UniqueFd connection(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::uint64_t number = next_number++;
        if (!connection) {
            {
                std::lock_guard lock(queue_mutex_);
                if (stopping_) return;
            }
            // Out of descriptors and the like: pause instead of spinning.
            if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::lock_guard lock(queue_mutex_);
            queued_.push_back(Accepted{std::move(connection), number});
        }
        queue_changed_.notify_all();
    }
}

// Connections already accepted are answered even while the server stops.
void SocketServer::serve_loop() {
    ::pthread_setname_np(::pthread_self(), "brivet-cli-conn");
    std::unique_lock lock(queue_mutex_);
    while (true) {
        ++idle_workers_;
        queue_changed_.notify_all();
        queue_changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        --idle_workers_;
        if (queued_.empty()) return;
        Accepted accepted = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        answer_connection(accepted.connection.get(), accepted.number, bridge_, limits_);
        accepted.connection.reset();
        lock.lock();
    }
}

std::unique_ptr<SocketServer> start_for_process(CliBridge& bridge, const std::filesystem::path& directory) {
    auto server = SocketServer::start(bridge, {directory, {}});
    if (!server) {
        log::module("brivet_cli")->warn("Brivet CLI socket is unavailable: {}", server.error());
        return nullptr;
    }
    return std::move(*server);
}

}  // namespace brivet::brivet_cli
