#pragma once

// Serialises launches of the application by one user: a launch holds an
// exclusive lock on "startup.lock" in the cache directory from its start
// until its own single-instance listener answers, so a concurrent launch
// finds that listener instead of becoming a second instance.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace brivet {

// The single-instance socket of an application identifier: "." and "-"
// become "_", followed by "_si.sock", in this user's private run-time
// directory.
std::expected<std::filesystem::path, std::string> single_instance_socket_path(std::string_view identifier);

struct StartupTiming {
    std::chrono::milliseconds poll{10};
    std::chrono::seconds give_up_after{5};  // whole seconds elapsed
};

class StartupGuard {
public:
    static std::expected<StartupGuard, std::string> acquire(std::string_view identifier, StartupTiming timing = {});

    // Waits until the socket accepts a connection (which is closed at once,
    // nothing sent). Releases the start-up lock in every outcome.
    static std::expected<void, std::string> wait_for_listener(StartupGuard guard);

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    StartupGuard(std::filesystem::path socket_path, UniqueFd lock_file, StartupTiming timing)
        : socket_path_(std::move(socket_path)), lock_file_(std::move(lock_file)), timing_(timing) {}

    std::filesystem::path socket_path_;
    UniqueFd lock_file_;
    StartupTiming timing_;
};

}  // namespace brivet
