#include "remote_workspaces/transport.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "remote_workspaces/worker_source.hpp"

namespace brivet::remote_workspaces {
namespace {

constexpr std::size_t kQuotedDiagnosticsBytes = 2'000;
constexpr std::size_t kQuotedMessageCharacters = 2'000;

const char* const kOutputLimit =
    "REMOTE_PROTOCOL: The SSH response exceeded its output limit. A started job has not been repeated.";
const char* const kTimedOut =
    "REMOTE_TRANSPORT: SSH request timed out. A previously started remote run may still be running; poll its "
    "saved run ID instead of submitting new work.";

bool is_alias_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string temporary_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// A private file nobody can open by name: created 0600 and unlinked at once.
std::optional<UniqueFd> anonymous_file() {
    std::string name = temporary_directory() + "/brivet-ssh-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::unlink(name.c_str());
    return UniqueFd(fd);
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Up to `limit` bytes from the start of the file; nothing on a read failure.
std::optional<std::string> read_from_start(int fd, std::size_t limit) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (data.size() < limit) {
        ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

std::optional<std::size_t> file_size(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

std::optional<UniqueFd> duplicate(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    return UniqueFd(copy);
}

// Kills the whole group the ssh process leads, then ssh itself, then reaps it.
void stop_transport(process::Child& child) {
    child.signal_group(SIGKILL);
    ::kill(child.pid(), SIGKILL);
    (void)child.wait();
}

std::string trim(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return "";
    auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

bool acceptable_code(const std::string& code) {
    if (code.size() < 7 || code.size() > 79 || !code.starts_with("REMOTE_")) return false;
    for (char c : code) {
        if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
    return true;
}

// ssh's own sentence (an unknown alias, a refused host key...) is what the user needs to see.
Error failed_exit(int diagnostics_fd) {
    if (::lseek(diagnostics_fd, 0, SEEK_SET) != 0) return {"REMOTE_TRANSPORT: Could not read SSH diagnostics."};
    auto text = read_from_start(diagnostics_fd, kQuotedDiagnosticsBytes).value_or("");
    if (!utf8::is_valid(text)) text.clear();
    return {"REMOTE_TRANSPORT: SSH could not complete this request: " + trim(text)};
}

}  // namespace

bool valid_host_alias(std::string_view alias) {
    if (alias.empty() || alias.size() > 128 || !is_letter_or_digit(alias.front())) return false;
    for (char c : alias) {
        if (!is_alias_byte(c)) return false;
    }
    return true;
}

std::string remote_command_line() {
    std::string line = "python3 -c '";
    for (char c : bootstrap_source()) {
        if (c == '\'') {
            line += "'\\''";
        } else {
            line += c;
        }
    }
    return line + "'";
}

std::vector<std::string> ssh_arguments(std::string_view alias) {
    std::vector<std::string> arguments = {"-T"};
    for (const char* option :
         {"BatchMode=yes", "StrictHostKeyChecking=yes", "ClearAllForwardings=yes", "ForwardAgent=no", "ForwardX11=no",
          "PermitLocalCommand=no", "RemoteCommand=none", "ConnectTimeout=5", "ConnectionAttempts=1",
          "ServerAliveInterval=5", "ServerAliveCountMax=2"}) {
        arguments.push_back("-o");
        arguments.push_back(option);
    }
    arguments.push_back("--");
    arguments.emplace_back(alias);
    arguments.push_back(remote_command_line());
    return arguments;
}

std::vector<std::string> ssh_environment() {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin"};
    for (const char* name : {"HOME", "USER", "LOGNAME", "SSH_AUTH_SOCK", "TMPDIR", "SYSTEMROOT"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

Result<std::string> request_body(const Json& operation) {
    try {
        // nlohmann's plain json keeps its members in a std::map, which orders
        // keys byte by byte: the order the worker's body is defined in.
        nlohmann::json sorted = nlohmann::json::parse(operation.dump());
        sorted["workerSource"] = std::string(worker_source());
        return sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return fail("REMOTE_PROTOCOL: Could not encode the remote request.");
    }
}

Result<Json> decode_response(std::string_view output) {
    auto parsed = json::parse_permissive(output);
    if (!parsed) {
        return fail(
            "REMOTE_PROTOCOL: The remote shell did not return the workspace JSON protocol. Check Python 3 and shell "
            "startup output.");
    }
    Json envelope = std::move(*parsed);
    if (envelope.is_object() && envelope.contains("ok") && envelope["ok"].is_boolean() && envelope["ok"].get<bool>()) {
        if (!envelope.contains("data")) return fail("REMOTE_PROTOCOL: Remote data is missing.");
        return envelope["data"];
    }
    std::string code = "REMOTE_WORKER_ERROR";
    std::string message = "The remote workspace request failed.";
    if (envelope.is_object()) {
        if (auto found = envelope.find("code");
            found != envelope.end() && found->is_string() && acceptable_code(found->get<std::string>())) {
            code = found->get<std::string>();
        }
        if (auto found = envelope.find("error"); found != envelope.end() && found->is_string()) {
            message = utf8::first_characters(found->get_ref<const std::string&>(), kQuotedMessageCharacters);
        }
    }
    return fail(code + ": " + message);
}

Result<Json> request(std::string_view host_alias, const Json& operation, const TransportLimits& limits) {
    if (!valid_host_alias(host_alias)) {
        return fail(
            "REMOTE_INVALID_HOST: Use an existing SSH alias containing only letters, numbers, dots, underscores or "
            "hyphens.");
    }
    auto ssh = find_binary("ssh");
    if (!ssh) return fail("REMOTE_TRANSPORT: Install SSH to connect a remote workspace.");

    process::Command command;
    command.argv = {ssh->string()};
    for (auto& argument : ssh_arguments(host_alias)) command.argv.push_back(std::move(argument));
    command.env = ssh_environment();
    command.new_process_group = true;

    auto body = TRY(request_body(operation));
    if (body.size() > limits.max_body_bytes) {
        return fail("REMOTE_INVALID_REQUEST: The remote request exceeds the transport limit.");
    }

    auto body_file = anonymous_file();
    if (!body_file) return fail("REMOTE_TRANSPORT: Could not prepare private SSH input.");
    if (!write_all(body_file->get(), body) || ::lseek(body_file->get(), 0, SEEK_SET) != 0) {
        return fail("REMOTE_TRANSPORT: Could not prepare SSH input.");
    }
    auto output_file = anonymous_file();
    if (!output_file) return fail("REMOTE_TRANSPORT: Could not prepare SSH output.");
    auto diagnostics_file = anonymous_file();
    if (!diagnostics_file) return fail("REMOTE_TRANSPORT: Could not prepare SSH diagnostics.");
    auto child_output = duplicate(output_file->get());
    if (!child_output) return fail("REMOTE_TRANSPORT: Could not capture SSH output.");
    auto child_diagnostics = duplicate(diagnostics_file->get());
    if (!child_diagnostics) return fail("REMOTE_TRANSPORT: Could not capture SSH diagnostics.");
    command.stdin_fd = body_file->get();
    command.stdout_fd = child_output->get();
    command.stderr_fd = child_diagnostics->get();

    auto child = process::spawn(command);
    if (!child) return fail("REMOTE_TRANSPORT: Could not start SSH.");
    auto started = std::chrono::steady_clock::now();
    child_output->reset();
    child_diagnostics->reset();

    while (true) {
        // The time limit comes first: an exit noticed only after it is still a time-out.
        if (std::chrono::steady_clock::now() - started >= limits.time_limit) {
            stop_transport(*child);
            return fail(kTimedOut);
        }
        auto output_size = file_size(output_file->get());
        if (!output_size) {
            stop_transport(*child);
            return fail("REMOTE_TRANSPORT: Could not inspect SSH output.");
        }
        if (*output_size > limits.max_output_bytes) {
            stop_transport(*child);
            return fail(kOutputLimit);
        }
        auto diagnostics_size = file_size(diagnostics_file->get());
        if (!diagnostics_size) {
            stop_transport(*child);
            return fail("REMOTE_TRANSPORT: Could not inspect SSH diagnostics.");
        }
        if (*diagnostics_size > limits.max_diagnostics_bytes) {
            stop_transport(*child);
            return fail(kOutputLimit);
        }
        auto exited = child->try_wait();
        if (!exited) {
            stop_transport(*child);
            return fail("REMOTE_TRANSPORT: Could not read SSH status.");
        }
        if (!*exited) {
            std::this_thread::sleep_for(limits.poll_interval);
            continue;
        }
        if (!(*exited)->success()) return std::unexpected(failed_exit(diagnostics_file->get()));
        auto output = read_from_start(output_file->get(), limits.max_output_bytes + 1);
        if (!output) return fail("REMOTE_PROTOCOL: Could not read remote output.");
        if (output->size() > limits.max_output_bytes) return fail("REMOTE_PROTOCOL: Remote output exceeded its limit.");
        return decode_response(*output);
    }
}

}  // namespace brivet::remote_workspaces
