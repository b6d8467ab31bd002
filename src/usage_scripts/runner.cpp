#include "usage_scripts/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "usage_scripts/run_directory.hpp"

namespace brivet::usage_scripts {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_input_bytes = 2 * 1024 * 1024;  // the newline added after it not counted
constexpr std::size_t max_output_bytes = 65536;           // per stream
constexpr auto pass_interval = std::chrono::milliseconds(5);

constexpr const char* passed_through[] = {"HOME", "USERPROFILE", "TMPDIR",     "TEMP",   "TMP",
                                          "LANG", "LC_ALL",      "SYSTEMROOT", "WINDIR", "PATHEXT"};

Result<fs::path> resolve_interpreter(const std::string& executable) {
    // An absolute path need not exist yet: a missing file fails when the child starts.
    if (executable.starts_with('/')) return fs::path(executable);
    if (executable.find_first_of("/\\") != std::string::npos) {
        return fail("Use an absolute executable path or a name on PATH.");
    }
    auto found = find_binary(executable);
    if (!found) {
        return fail("Usage script runtime " + executable + " was not found. Install it or enter its absolute path.");
    }
    return *found;
}

void set_non_blocking(const UniqueFd& fd) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// The started script. Dropping it kills its process group, then the child
// itself, and only then reaps it: the child is never reaped while its group
// is still to be signalled, so the group id cannot have been handed to
// another process in between.
class RunningScript {
public:
    explicit RunningScript(process::Child child) : child_(std::move(child)) {}
    RunningScript(const RunningScript&) = delete;
    RunningScript& operator=(const RunningScript&) = delete;
    ~RunningScript() {
        pid_t pid = child_.pid();
        // Never 0, 1 or a negative id: kill() would reach far more than the script.
        if (pid > 1) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        // The child's own destructor waits for it.
    }

    process::Child& child() { return child_; }

    // The exit status once the child has ended, without reaping it.
    Result<std::optional<process::ExitStatus>> peek_exit() const {
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(child_.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        if (result != 0) return fail("Could not check usage script status.");
        if (info.si_pid == 0) return std::optional<process::ExitStatus>();
        process::ExitStatus status;
        if (info.si_code == CLD_EXITED) {
            status.code = info.si_status;
        } else {
            status.signal = info.si_status;
        }
        return std::optional<process::ExitStatus>(status);
    }

private:
    process::Child child_;
};

// One of the script's output streams, read without blocking and never past
// the cap plus one byte.
class OutputStream {
public:
    explicit OutputStream(UniqueFd fd) : fd_(std::move(fd)) { set_non_blocking(fd_); }

    // Reads what is there now; a message ends the run.
    Result<void> drain() {
        char buffer[16384];
        while (fd_) {
            std::size_t room = max_output_bytes + 1 - bytes_.size();
            ssize_t got = ::read(fd_.get(), buffer, std::min(sizeof buffer, room));
            if (got > 0) {
                bytes_.append(buffer, static_cast<std::size_t>(got));
                if (bytes_.size() > max_output_bytes) {
                    fd_.reset();
                    return fail("Usage script output exceeded 64 KiB.");
                }
            } else if (got == 0) {
                fd_.reset();
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return {};
            } else if (errno != EINTR) {
                fd_.reset();
                return fail("Could not read usage script output.");
            }
        }
        return {};
    }

    bool ended() const { return !fd_; }
    int fd() const { return fd_.get(); }
    const std::string& bytes() const { return bytes_; }

private:
    UniqueFd fd_;
    std::string bytes_;
};

// The context and a newline to the script's standard input, then the end of
// it. A script may exit without reading: the failed write only means the
// writing is over.
class InputWriter {
public:
    InputWriter(UniqueFd fd, std::string text) : fd_(std::move(fd)), text_(std::move(text)) { set_non_blocking(fd_); }

    void advance() {
        while (fd_) {
            ssize_t written = ::write(fd_.get(), text_.data() + offset_, text_.size() - offset_);
            if (written > 0) {
                offset_ += static_cast<std::size_t>(written);
                if (offset_ == text_.size()) fd_.reset();
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else if (written == 0 || errno != EINTR) {
                fd_.reset();
            }
        }
    }

    bool ended() const { return !fd_; }
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    std::string text_;
    std::size_t offset_ = 0;
};

// Sleeps until a stream is ready or the pass interval (or the deadline) is over.
void wait_for_next_pass(const OutputStream& out, const OutputStream& err, const InputWriter& input,
                        Clock::time_point deadline) {
    pollfd fds[3];
    nfds_t count = 0;
    if (!out.ended()) fds[count++] = {out.fd(), POLLIN, 0};
    if (!err.ended()) fds[count++] = {err.fd(), POLLIN, 0};
    if (!input.ended()) fds[count++] = {input.fd(), POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto wait = std::clamp(left + std::chrono::milliseconds(1), std::chrono::milliseconds(0), pass_interval);
    ::poll(fds, count, static_cast<int>(wait.count()));
}

std::string unsuccessful(const process::ExitStatus& status) {
    std::string cause = status.code ? std::to_string(*status.code) : std::string("signal");
    return "Usage script exited unsuccessfully (" + cause + ").";
}

Result<std::string> encode_input(const Json& context) {
    std::string text;
    try {
        text = json::write(context, {.keys = json::KeyOrder::Bytes});
    } catch (const std::exception&) {
        return fail("Could not encode usage script input.");
    }
    if (text.size() > max_input_bytes) return fail("Usage script event is too large.");
    text += '\n';
    return text;
}

Result<void> write_source(const fs::path& file, const std::string& source) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    out.close();
    if (!out) return fail("Could not write usage script.");
    return {};
}

// Waits for the child, its two streams and the input writer; the output
// once all are done.
Result<std::string> supervise(RunningScript& running, const UsageScript& script, std::string input) {
    auto& child = running.child();
    if (!child.stdin_pipe()) return fail("Could not open usage script input.");
    if (!child.stdout_pipe()) return fail("Could not open usage script output.");
    if (!child.stderr_pipe()) return fail("Could not open usage script diagnostics.");
    InputWriter writer(std::move(child.stdin_pipe()), std::move(input));
    OutputStream out(std::move(child.stdout_pipe()));
    // Diagnostics are capped like the output and otherwise never looked at.
    OutputStream err(std::move(child.stderr_pipe()));

    const auto deadline = Clock::now() + std::chrono::milliseconds(script.timeout_ms);
    bool exited = false;
    for (bool first_pass = true;; first_pass = false) {
        if (!first_pass) wait_for_next_pass(out, err, writer, deadline);
        TRY(out.drain());
        TRY(err.drain());
        writer.advance();
        if (!exited) {
            auto status = TRY(running.peek_exit());
            if (status) {
                if (!status->success()) return fail(unsuccessful(*status));
                exited = true;
            }
        }
        if (exited && out.ended() && err.ended() && writer.ended()) return out.bytes();
        if (Clock::now() >= deadline) return fail("Usage script timed out; request blocked.");
    }
}

}  // namespace

std::string script_file_name(const fs::path& interpreter) {
    std::string stem = interpreter.stem().string();
    if (stem.empty() || !utf8::is_valid(stem)) return "policy.script";
    if (stem == "node" || stem == "nodejs") return "policy.mjs";
    if (stem.starts_with("python")) return "policy.py";
    return "policy.script";
}

std::vector<std::string> child_environment(std::string_view search_path) {
    std::vector<std::string> environment{"PATH=" + std::string(search_path)};
    for (const char* name : passed_through) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

Result<ScriptDecision> run(const UsageScript& script, const Json& context) {
    TRY(script.validate());
    auto input = TRY(encode_input(context));
    auto interpreter = TRY(resolve_interpreter(script.executable));

    auto directory = TRY(RunDirectory::create(paths::temp_dir(), run_number()));
    const fs::path script_file = directory.path() / script_file_name(interpreter);
    TRY(write_source(script_file, script.source));

    process::Command command;
    command.argv.push_back(interpreter.string());
    command.argv.insert(command.argv.end(), script.args.begin(), script.args.end());
    command.argv.push_back(script_file.string());
    command.cwd = directory.path();
    command.env = child_environment(search_path());
    command.stdin_mode = process::Stdio::Pipe;
    command.stdout_mode = process::Stdio::Pipe;
    command.stderr_mode = process::Stdio::Pipe;
    command.new_process_group = true;
    auto child = process::spawn(command);
    if (!child) return fail("Could not start the usage script runtime. Check its executable and arguments.");

    // Declared after the directory, so the script is dead before its directory goes.
    RunningScript running(std::move(*child));
    auto output = TRY(supervise(running, script, std::move(input)));
    return parse_decision(output);
}

}  // namespace brivet::usage_scripts
