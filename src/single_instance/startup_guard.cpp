#include "single_instance/startup_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/result.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/unix_socket.hpp"

namespace brivet {

std::expected<std::filesystem::path, std::string> single_instance_socket_path(std::string_view identifier) {
    auto dir = TRY(paths::private_runtime_dir("brivet-desktop"));
    std::string name(identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return dir / (name + "_si.sock");
}

std::expected<StartupGuard, std::string> StartupGuard::acquire(std::string_view identifier, StartupTiming timing) {
    auto cache = paths::cache_dir();
    if (!cache) return std::unexpected(std::string("Cannot locate the Brivet startup lock."));
    std::error_code error;
    std::filesystem::create_directories(*cache, error);
    if (error) return std::unexpected(cache->string() + ": " + error.message());
    auto socket = TRY(single_instance_socket_path(identifier));

    auto lock_file = TRY(files::open_no_follow(*cache / "startup.lock", O_RDWR | O_CREAT, 0600));

    auto started = std::chrono::steady_clock::now();
    while (true) {
        if (::flock(lock_file.get(), LOCK_EX | LOCK_NB) == 0) {
            return StartupGuard(std::move(socket), std::move(lock_file), timing);
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(files::describe_errno(*cache / "startup.lock"));
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        if (elapsed >= timing.give_up_after) {
            return std::unexpected(std::string("Another Brivet launch did not finish starting."));
        }
        std::this_thread::sleep_for(timing.poll);
    }
}

std::expected<void, std::string> StartupGuard::wait_for_listener(StartupGuard guard) {
    auto started = std::chrono::steady_clock::now();
    // The lock is released when `guard` goes out of scope, whatever happens here.
    while (true) {
        auto connection = connect_unix_socket(guard.socket_path_);
        if (connection) return {};
        if (connection.error().code != ENOENT && connection.error().code != ECONNREFUSED) {
            return std::unexpected(connection.error().text);
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        if (elapsed >= guard.timing_.give_up_after) {
            return std::unexpected(std::string("Brivet could not start its single-instance listener."));
        }
        std::this_thread::sleep_for(guard.timing_.poll);
    }
}

}  // namespace brivet
