#pragma once

// Command-socket clients and a stand-in for the interface's listener.

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_cli/cli_bridge.hpp"
#include "common/json.hpp"
#include "ipc/channel.hpp"
#include "platform/unix_socket.hpp"

namespace brivet::testing {

struct ClientOptions {
    bool close_writing = true;  // half-close after the request, as a one-shot client does
    // Stop at a failed write without reading the answer, as socat or a
    // `sendall` that raises does.
    bool give_up_when_writing_fails = false;
};

// Connects, writes `request`, and reads everything the server sends until it
// closes the connection.
inline std::string exchange(const std::filesystem::path& socket, std::string_view request, ClientOptions options = {}) {
    auto connection = connect_unix_socket(socket);
    if (!connection) return "connect failed: " + connection.error().text;
    int fd = connection->get();
    while (!request.empty()) {
        ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            if (options.give_up_when_writing_fails) return "<write failed>";
            break;  // the server stopped reading; its answer follows
        }
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    if (options.close_writing) ::shutdown(fd, SHUT_WR);
    std::string received;
    char buffer[4096];
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) != 1) return received + "<no answer>";
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

// The interface's side of the bridge: records every request it is sent and
// answers through `answer` when one is set (on the server's thread, before
// the server starts waiting, which the bridge allows).
class ListeningPage : public Channel {
public:
    explicit ListeningPage(CliBridge& bridge) : bridge_(bridge) {}

    std::function<std::optional<Json>(const Json& request)> answer;
    bool gone = false;  // the page was reloaded or closed

    Result<void> send(const Json& message) override {
        if (gone) return fail("The page that opened this channel is gone.");
        {
            std::lock_guard lock(mutex_);
            received_.push_back(message);
        }
        changed_.notify_all();
        if (answer) {
            if (auto reply = answer(message["request"]))
                (void)bridge_.reply(message["id"].get<std::uint64_t>(), *reply);
        }
        return {};
    }

    // Waits for the n-th message (0-based).
    std::optional<Json> message(std::size_t index, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return received_.size() > index; })) return std::nullopt;
        return received_[index];
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

private:
    CliBridge& bridge_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json> received_;
};

}  // namespace brivet::testing
