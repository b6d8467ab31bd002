#include "support/flush_watch.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace brivet::testing {
namespace {

std::atomic<const FlushWatch*> current_watch{nullptr};

}  // namespace

FlushWatch::FlushWatch(std::function<void(const std::filesystem::path&)> on_flush) : on_flush_(std::move(on_flush)) {
    current_watch.store(this);
}

FlushWatch::~FlushWatch() { current_watch.store(nullptr); }

}  // namespace brivet::testing

// Takes the place of the C library's fsync for the whole test program (its
// own definition wins when the program is linked), then flushes for real.
extern "C" int fsync(int fd) {
    if (const auto* watch = brivet::testing::current_watch.load()) {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        if (!error) watch->flushed(path);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
