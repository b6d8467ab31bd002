#pragma once

// The id of a process that has ended, for leftovers named after the process
// that made them; and a process that took over the id of one that ended.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace brivet::testing {

inline pid_t pid_of_an_ended_process() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A process that starts now and runs until this object goes. A leftover last
// changed before it started, yet named after its id, stands for a leftover
// whose maker ended and whose id was given to a later process.
class LaterProcess {
public:
    LaterProcess() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LaterProcess() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    LaterProcess(const LaterProcess&) = delete;
    LaterProcess& operator=(const LaterProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Sets the path's modification time an hour back, before any process a test starts.
inline std::filesystem::path changed_an_hour_ago(const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
}

}  // namespace brivet::testing
