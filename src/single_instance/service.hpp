#pragma once

// The single-instance hand-over. A launch first tries the socket: if a
// running instance answers, this launch asks it to show its window and ends.
// Otherwise it listens on the socket and becomes the running instance.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <variant>

#include "platform/unique_fd.hpp"

namespace brivet {

class SingleInstanceListener {
public:
    SingleInstanceListener(std::filesystem::path path, UniqueFd socket)
        : path_(std::move(path)), socket_(std::move(socket)) {}
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;
    ~SingleInstanceListener();

    // Accepts connections on a thread of its own and calls `on_second_launch`
    // (from that thread) for every launch of this user that hands over.
    // Connections that send nothing, such as the start-up probe, are ignored.
    void start(std::function<void()> on_second_launch);
    void stop();

private:
    std::filesystem::path path_;
    UniqueFd socket_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

struct HandedOver {};

// HandedOver: a running instance took over; this launch should exit 0.
// A listener: this launch is the running instance. An error: neither worked;
// the caller warns and carries on as the running instance without a listener.
std::expected<std::variant<HandedOver, std::unique_ptr<SingleInstanceListener>>, std::string> claim_single_instance(
    const std::filesystem::path& socket_path);

}  // namespace brivet
