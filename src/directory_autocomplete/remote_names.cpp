#include "directory_autocomplete/remote_names.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "common/json.hpp"
#include "common/utf8.hpp"
#include "directory_autocomplete/folder_names.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process.hpp"

namespace brivet::directory_autocomplete {
namespace {

constexpr std::size_t max_host_bytes = 128;
constexpr std::size_t max_root_bytes = 2'048;
constexpr int listed_depth = 4;

// The skip list as `find` prunes it, any case.
constexpr std::array<std::string_view, 12> pruned_names = {"node_modules", "bin",  "sbin",        "cache",
                                                           "caches",       "pnpm", "pnpm-store",  "library",
                                                           "target",       "dist", "__pycache__", "vendor"};

bool is_alias_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Never begins with "-", so ssh cannot read it as an option.
bool valid_alias(std::string_view host) {
    if (host.empty() || host.size() > max_host_bytes || host.front() == '-') return false;
    for (char c : host) {
        if (!is_alias_byte(c)) return false;
    }
    return true;
}

// Kills ssh and whatever it started (a proxy command), then reaps it.
void stop_search(process::Child& child) {
    child.signal_group(SIGKILL);
    ::kill(child.pid(), SIGKILL);
    (void)child.wait();
}

bool kept_path(std::string_view relative) {
    if (utf8::has_control_or_invalid(relative)) return false;
    while (true) {
        auto slash = relative.find('/');
        auto component = relative.substr(0, slash);
        if (component.empty() || excluded(component)) return false;
        if (slash == std::string_view::npos) return true;
        relative.remove_prefix(slash + 1);
    }
}

}  // namespace

json::Read<RemoteDirectoryRoot> read_remote_root(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "RemoteDirectoryRoot", {"host", "root"}));
    RemoteDirectoryRoot remote;
    remote.host = TRY(object.string("host"));
    remote.root = TRY(object.string("root"));
    return remote;
}

Result<std::string> remote_folder_text(std::string_view root) {
    if (root == "~") return std::string("\"$HOME\"");
    if (root.starts_with("~/")) return "\"$HOME\"/" + shell_quote(root.substr(2));
    if (root.starts_with("/")) return shell_quote(root);
    return fail("Use ~ or an absolute SSH folder path.");
}

std::string remote_find_command(std::string_view folder_text) {
    std::string prune;
    for (auto name : pruned_names) {
        if (!prune.empty()) prune += ' ';
        prune += "-o -iname '" + std::string(name) + "'";
    }
    return "cd " + std::string(folder_text) + " && find . -maxdepth " + std::to_string(listed_depth) +
           " -mindepth 1 -type d \\( -name '.*' -o -iname '*.git' " + prune +
           " -o -exec test -e '{}/.git' \\; \\) -prune -o -type d ! -path . -print0 | head -c " +
           std::to_string(max_remote_output_bytes);
}

std::vector<std::string> remote_search_arguments(std::string_view host, std::string_view folder_text) {
    std::vector<std::string> arguments = {"-T"};
    for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=yes", "ClearAllForwardings=yes",
                               "ForwardAgent=no", "PermitLocalCommand=no", "RemoteCommand=none", "ConnectTimeout=3"}) {
        arguments.push_back("-o");
        arguments.push_back(option);
    }
    arguments.push_back("--");
    arguments.emplace_back(host);
    arguments.push_back(remote_find_command(folder_text));
    return arguments;
}

std::vector<std::string> remote_output_paths(std::string_view output) {
    std::vector<std::string> paths;
    auto last_nul = output.rfind('\0');
    if (last_nul == std::string_view::npos) return paths;
    output = output.substr(0, last_nul);
    while (paths.size() < max_listed_paths) {
        auto nul = output.find('\0');
        auto entry = output.substr(0, nul);
        if (entry.starts_with("./") && kept_path(entry.substr(2))) paths.emplace_back(entry.substr(2));
        if (nul == std::string_view::npos) break;
        output.remove_prefix(nul + 1);
    }
    return paths;
}

Result<std::vector<std::string>> remote_names(const RemoteDirectoryRoot& remote, const RemoteSearchLimits& limits) {
    if (!valid_alias(remote.host)) return fail("Invalid SSH alias.");
    if (remote.root.size() > max_root_bytes || utf8::has_control_or_invalid(remote.root)) {
        return fail("Invalid SSH folder path.");
    }
    auto folder_text = TRY(remote_folder_text(remote.root));
    auto ssh = find_binary("ssh");
    if (!ssh) return fail("Install SSH to search remote folders.");

    process::Command command;
    command.argv = {ssh->string()};
    for (auto& argument : remote_search_arguments(remote.host, folder_text))
        command.argv.push_back(std::move(argument));
    command.stdin_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    // A pipe, read as it fills: the answer is never kept beyond its bound, so
    // a host that ignores its own `head` cannot fill the disk or the memory.
    command.stdout_mode = process::Stdio::Pipe;
    command.new_process_group = true;
    auto child = process::spawn(command);
    if (!child) return fail("Could not start SSH folder search.");
    const int output_fd = child->stdout_pipe().get();
    if (::fcntl(output_fd, F_SETFL, ::fcntl(output_fd, F_GETFL) | O_NONBLOCK) != 0) {
        stop_search(*child);
        return fail("Could not prepare SSH results.");
    }

    std::string output;
    bool output_open = true;
    // Takes what the pipe holds now; false when reading failed.
    auto take_output = [&] {
        char buffer[65'536];
        while (output_open && output.size() <= max_remote_output_bytes) {
            ssize_t got = ::read(output_fd, buffer, sizeof buffer);
            if (got > 0) {
                output.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                output_open = false;
            } else if (errno == EAGAIN) {
                return true;
            } else if (errno != EINTR) {
                return false;
            }
        }
        return true;
    };

    auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
    while (true) {
        if (!take_output()) {
            stop_search(*child);
            return fail("Could not read SSH results.");
        }
        // More than the host's own bound: whatever follows is not listed.
        if (output.size() > max_remote_output_bytes) {
            stop_search(*child);
            output.resize(max_remote_output_bytes);
            return remote_output_paths(output);
        }
        auto exited = child->try_wait();
        if (!exited) {
            stop_search(*child);
            return fail("The SSH folder search timed out.");
        }
        if (*exited) {
            if (!(*exited)->success()) return fail("Could not search this SSH folder.");
            // What ssh wrote before it ended is in the pipe already.
            if (!take_output()) return fail("Could not read SSH results.");
            if (output.size() > max_remote_output_bytes) output.resize(max_remote_output_bytes);
            return remote_output_paths(output);
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            stop_search(*child);
            return fail("The SSH folder search timed out.");
        }
        auto wait = std::min(limits.poll_interval, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        if (output_open) {
            pollfd ready{output_fd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(wait.count()));
        } else {
            std::this_thread::sleep_for(wait);
        }
    }
}

}  // namespace brivet::directory_autocomplete
