#include "platform/process.hpp"

#include "common/result.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace brivet::process {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

ExitStatus decode(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
    return status;
}

struct Pipe {
    UniqueFd read, write;
};

std::expected<Pipe, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe"));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Plans one of the child's standard streams; `parent_end` receives our side of a pipe.
std::expected<void, std::string> plan_stdio(posix_spawn_file_actions_t& actions, Stdio mode, int target,
                                            bool child_reads, UniqueFd& parent_end, std::vector<UniqueFd>& keep,
                                            std::optional<int> given = std::nullopt) {
    if (given) {
        posix_spawn_file_actions_adddup2(&actions, *given, target);
        return {};
    }
    switch (mode) {
        case Stdio::Inherit: return {};
        case Stdio::Null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
            return {};
        case Stdio::Pipe: {
            auto pipe = TRY(make_pipe());
            UniqueFd& child_end = child_reads ? pipe.read : pipe.write;
            // dup2 onto the standard descriptor clears its close-on-exec flag.
            posix_spawn_file_actions_adddup2(&actions, child_end.get(), target);
            parent_end = std::move(child_reads ? pipe.write : pipe.read);
            keep.push_back(std::move(child_end));
            return {};
        }
    }
    return {};
}

}  // namespace

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        // Never leave a zombie or an orphan behind a dropped handle.
        signal_group(SIGKILL);
        int raw;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {}
    }
}

std::expected<ExitStatus, std::string> Child::wait() {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno_text("waitpid"));
    }
    reaped_ = true;
    return decode(raw);
}

std::expected<std::optional<ExitStatus>, std::string> Child::try_wait() {
    if (reaped_) return std::unexpected(std::string("the process was already reaped"));
    int raw = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &raw, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return std::unexpected(errno_text("waitpid"));
    if (result == 0) return std::optional<ExitStatus>();
    reaped_ = true;
    return std::optional<ExitStatus>(decode(raw));
}

void Child::signal_group(int signal) const {
    if (pid_ <= 0 || reaped_) return;
    if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

std::expected<Child, std::string> spawn(const Command& command) {
    if (command.argv.empty()) return std::unexpected(std::string("no program to start"));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup() {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup{&actions, &attributes};

    UniqueFd in, out, err;
    std::vector<UniqueFd> child_ends;
    TRY(plan_stdio(actions, command.stdin_mode, 0, true, in, child_ends, command.stdin_fd));
    TRY(plan_stdio(actions, command.stdout_mode, 1, false, out, child_ends, command.stdout_fd));
    TRY(plan_stdio(actions, command.stderr_mode, 2, false, err, child_ends, command.stderr_fd));
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (command.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    sigset_t empty, defaults;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // We ignore SIGPIPE ourselves; children get the usual behaviour back.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** environment = environ;
    if (command.env) {
        for (const auto& entry : *command.env) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    int status = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment);
    if (status != 0) return std::unexpected(command.argv[0] + ": " + std::strerror(status));
    return Child(pid, std::move(in), std::move(out), std::move(err));
}

bool is_running(pid_t pid) {
    if (pid <= 0) return false;
    // Permission to signal is not needed to learn that a process exists.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::expected<Captured, std::string> run_captured(Command command, const CaptureLimits& limits) {
    command.stdin_mode = limits.input.empty() ? Stdio::Null : Stdio::Pipe;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = TRY(spawn(command));

    Captured result;
    std::string_view pending_input = limits.input;
    if (child.stdin_pipe()) ::fcntl(child.stdin_pipe().get(), F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    char buffer[65536];

    while (child.stdout_pipe() || child.stderr_pipe()) {
        std::vector<pollfd> fds;
        if (child.stdin_pipe()) fds.push_back({child.stdin_pipe().get(), POLLOUT, 0});
        if (child.stdout_pipe()) fds.push_back({child.stdout_pipe().get(), POLLIN, 0});
        if (child.stderr_pipe()) fds.push_back({child.stderr_pipe().get(), POLLIN, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            child.signal_group(SIGKILL);
            break;
        }
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text("poll"));
        }
        for (const auto& fd : fds) {
            if (fd.revents == 0) continue;
            if (child.stdin_pipe() && fd.fd == child.stdin_pipe().get()) {
                ssize_t written = ::write(fd.fd, pending_input.data(), pending_input.size());
                if (written > 0) pending_input.remove_prefix(static_cast<std::size_t>(written));
                if (pending_input.empty() || (written < 0 && errno != EAGAIN && errno != EINTR)) {
                    child.stdin_pipe().reset();
                }
                continue;
            }
            bool is_out = child.stdout_pipe() && fd.fd == child.stdout_pipe().get();
            std::string& sink = is_out ? result.out : result.err;
            UniqueFd& pipe = is_out ? child.stdout_pipe() : child.stderr_pipe();
            ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                pipe.reset();
                continue;
            }
            std::size_t room = limits.max_output - std::min(limits.max_output, sink.size());
            std::size_t take = std::min(room, static_cast<std::size_t>(got));
            sink.append(buffer, take);
            if (take < static_cast<std::size_t>(got)) result.truncated = true;
        }
    }
    child.stdin_pipe().reset();
    auto status = TRY(child.wait());
    result.status = status;
    return result;
}

}  // namespace brivet::process
