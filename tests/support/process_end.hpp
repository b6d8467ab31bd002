#pragma once

// Whether processes a test saw killed have ended. A kill only queues the
// signal, and a killed orphan is re-parented and may linger unreaped, so
// "ended" means gone or a zombie, and the look-ups wait a few seconds for it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.hpp"

namespace brivet::testing {

// The state letter and process group of a process, from /proc/<pid>/stat
// (the command name in parentheses may itself hold spaces or parentheses).
struct ProcessState {
    char state = 0;
    pid_t group = 0;
};

inline std::optional<ProcessState> process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    ProcessState found;
    pid_t parent = 0;
    fields >> found.state >> parent >> found.group;
    return found;
}

inline bool is_running(const ProcessState& process) { return process.state != 'Z' && process.state != 'X'; }

// The processes of a group that have not ended.
inline std::vector<pid_t> live_members(pid_t group) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(std::stoi(name));
        auto process = process_state(pid);
        if (process && process->group == group && is_running(*process)) members.push_back(pid);
    }
    return members;
}

inline bool eventually_true(auto condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool ends_soon(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return eventually_true(
        [&] {
            auto process = process_state(pid);
            return !process || !is_running(*process);
        },
        limit);
}

inline bool group_ends_soon(pid_t group) {
    return eventually_true([&] { return live_members(group).empty(); });
}

}  // namespace brivet::testing
