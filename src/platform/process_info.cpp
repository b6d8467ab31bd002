#include "platform/process_info.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace brivet::process {
namespace {

// Clocks are read a few microseconds apart and start times come in ticks of
// 10 ms; a margin keeps a writer from being taken for its successor.
constexpr std::chrono::seconds clock_margin{1};

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the process's start.
std::optional<unsigned long long> start_ticks(pid_t pid) {
    auto text = files::read_capped("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses itself.
    auto name_end = text->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::string_view fields = std::string_view(*text).substr(name_end + 1);
    // After the name come fields 3 (state) onwards; the start is the 20th of them.
    for (int field = 3; field < 22; ++field) {
        auto space = fields.find_first_not_of(' ');
        if (space == std::string_view::npos) return std::nullopt;
        fields.remove_prefix(space);
        fields.remove_prefix(std::min(fields.size(), fields.find(' ')));
    }
    auto begin = fields.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    fields.remove_prefix(begin);
    unsigned long long ticks = 0;
    auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), ticks);
    if (error != std::errc() || end == fields.data()) return std::nullopt;
    return ticks;
}

std::optional<pid_t> process_id(std::string_view name) {
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::chrono::nanoseconds since_epoch(const struct timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

std::optional<WallTime> start_time(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto ticks = start_ticks(pid);
    long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    if (!ticks || ticks_per_second <= 0) return std::nullopt;
    // The start is counted on the clock that runs from boot, suspensions
    // included; its distance from now is the same on the wall clock.
    struct timespec since_boot {};
    struct timespec now {};
    if (::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return std::nullopt;
    }
    auto started_after_boot = std::chrono::nanoseconds(
        static_cast<long long>(*ticks / static_cast<unsigned long long>(ticks_per_second)) * 1'000'000'000LL +
        static_cast<long long>(*ticks % static_cast<unsigned long long>(ticks_per_second)) * 1'000'000'000LL /
            ticks_per_second);
    auto age = since_epoch(since_boot) - started_after_boot;
    return WallTime(std::chrono::duration_cast<WallTime::duration>(since_epoch(now) - age));
}

bool may_still_run(pid_t pid, WallTime last_change) {
    if (!is_running(pid)) return false;
    auto started = start_time(pid);
    // A process whose start cannot be read is given the benefit of the doubt.
    if (!started) return true;
    return *started <= last_change + clock_margin;
}

WallTime modified_at(const struct stat& info) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(since_epoch(info.st_mtim)));
}

std::vector<pid_t> processes_holding_pipe(const struct stat& pipe) {
    const std::string wanted = "pipe:[" + std::to_string(pipe.st_ino) + "]";
    const pid_t own = ::getpid();
    std::vector<pid_t> holders;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        auto pid = process_id(entry->path().filename().native());
        if (!pid || *pid == own) continue;
        // Another user's descriptors cannot be listed; a process that ended meanwhile has none.
        std::error_code unreadable;
        for (std::filesystem::directory_iterator fd(entry->path() / "fd", unreadable), last; !unreadable && fd != last;
             fd.increment(unreadable)) {
            char target[64];
            ssize_t length = ::readlink(fd->path().c_str(), target, sizeof target);
            if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
                holders.push_back(*pid);
                break;
            }
        }
    }
    return holders;
}

}  // namespace brivet::process
