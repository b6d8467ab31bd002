#include "single_instance/service.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/unix_socket.hpp"

namespace brivet {
namespace {

constexpr std::string_view show_request = "show\n";
constexpr std::string_view acknowledgement = "ok\n";

bool read_exact(int fd, std::string_view expected) {
    std::string got;
    char buffer[16];
    while (got.size() < expected.size()) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == expected;
}

bool same_user(int fd) {
    auto uid = peer_uid(fd);
    return uid && *uid == ::geteuid();
}

}  // namespace

SingleInstanceListener::~SingleInstanceListener() { stop(); }

void SingleInstanceListener::start(std::function<void()> on_second_launch) {
    thread_ = std::thread([this, on_second_launch = std::move(on_second_launch)] {
        while (!stopping_.load()) {
            UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // the socket was shut down
            }
            if (!same_user(connection.get())) continue;
            // A silent peer must not stall the listener for long.
            set_socket_timeouts(connection.get(), std::chrono::milliseconds(500));
            if (!read_exact(connection.get(), show_request)) continue;
            on_second_launch();
            (void)::write(connection.get(), acknowledgement.data(), acknowledgement.size());
        }
    });
}

void SingleInstanceListener::stop() {
    if (stopping_.exchange(true)) return;
    ::shutdown(socket_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
}

std::expected<std::variant<HandedOver, std::unique_ptr<SingleInstanceListener>>, std::string> claim_single_instance(
    const std::filesystem::path& socket_path) {
    auto connection = connect_unix_socket(socket_path);
    if (connection) {
        if (!same_user(connection->get())) {
            return std::unexpected(socket_path.string() + ": the running instance belongs to another user");
        }
        set_socket_timeouts(connection->get(), std::chrono::seconds(5));
        if (::write(connection->get(), show_request.data(), show_request.size()) !=
            static_cast<ssize_t>(show_request.size())) {
            return std::unexpected(socket_path.string() + ": the running instance did not take the hand-over");
        }
        // The answer only confirms; the hand-over has happened either way.
        read_exact(connection->get(), acknowledgement);
        return HandedOver{};
    }
    if (connection.error().code != ENOENT && connection.error().code != ECONNREFUSED) {
        return std::unexpected(connection.error().text);
    }
    auto listening = listen_unix_socket(socket_path);
    if (!listening) return std::unexpected(listening.error().text);
    return std::make_unique<SingleInstanceListener>(socket_path, std::move(*listening));
}

}  // namespace brivet
