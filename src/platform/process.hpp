#pragma once

// Child processes started from an argument vector (never a shell string),
// in their own process group, with pipes that no other child inherits.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace brivet::process {

enum class Stdio { Null, Pipe, Inherit };

struct Command {
    std::vector<std::string> argv;                // argv[0] is the program's path
    std::optional<std::vector<std::string>> env;  // "NAME=value" entries; nothing: inherit ours
    std::optional<std::filesystem::path> cwd;
    Stdio stdin_mode = Stdio::Null;
    Stdio stdout_mode = Stdio::Pipe;
    Stdio stderr_mode = Stdio::Pipe;
    // A descriptor of ours the child gets as that stream instead of the mode
    // above (for output captured in files rather than pipes).
    std::optional<int> stdin_fd, stdout_fd, stderr_fd;
    bool new_process_group = true;
};

struct ExitStatus {
    std::optional<int> code;    // normal exit
    std::optional<int> signal;  // killed by this signal
    bool success() const { return code == 0; }
};

class Child {
public:
    Child(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err)
        : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}
    Child(Child&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          reaped_(other.reaped_),
          stdin_(std::move(other.stdin_)),
          stdout_(std::move(other.stdout_)),
          stderr_(std::move(other.stderr_)) {}
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    UniqueFd& stdin_pipe() { return stdin_; }
    UniqueFd& stdout_pipe() { return stdout_; }
    UniqueFd& stderr_pipe() { return stderr_; }

    // Blocks until the child ends.
    std::expected<ExitStatus, std::string> wait();
    // The status if the child has ended, nothing if it still runs.
    std::expected<std::optional<ExitStatus>, std::string> try_wait();
    // Sends the signal to the child's whole process group.
    void signal_group(int signal) const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    UniqueFd stdin_, stdout_, stderr_;
};

std::expected<Child, std::string> spawn(const Command& command);

// Whether a process with this id exists (ours included), whoever owns it.
bool is_running(pid_t pid);

struct CaptureLimits {
    std::string input;  // written to stdin, then closed
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    std::size_t max_output = 16 * 1024 * 1024;  // per stream
};

struct Captured {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;
    bool truncated = false;  // a stream went past max_output; the rest was discarded
};

// Runs to completion and collects both outputs. On time-out the whole process
// group is killed and `timed_out` is set.
std::expected<Captured, std::string> run_captured(Command command, const CaptureLimits& limits = {});

}  // namespace brivet::process
