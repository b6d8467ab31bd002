// Opening a coding agent interactively in a terminal window, on a prompt the
// panel wrote. The files live in a folder only this user can enter, created
// exclusively without following links: a script another local user could
// replace or plant would run as the person.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "agent_runs/self_update.hpp"
#include "agent_runs/workspace_paths.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;

// The terminals tried, in order, and how each is told to run one program.
struct Terminal {
    std::string_view name;
    std::vector<std::string> run_flag;
};

const std::array<Terminal, 4>& terminals() {
    static const std::array<Terminal, 4> known = {{
        {"x-terminal-emulator", {"-e"}},
        {"gnome-terminal", {"--"}},
        {"konsole", {"-e"}},
        {"xterm", {"-e"}},
    }};
    return known;
}

// Nothing when a file of that name exists already.
Result<bool> write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
        if (errno == EEXIST) return false;
        return fail(files::describe_errno(path));
    }
    if (auto written = files::write_all(fd.get(), bytes, path); !written) return fail(written.error());
    if (::fchmod(fd.get(), mode) != 0) return fail(files::describe_errno(path));
    return true;
}

std::string debug_script(const std::string& agent, const fs::path& agent_path, const fs::path& root,
                         const fs::path& prompt_file) {
    std::string script;
    auto line = [&script](const std::string& text) { script += text + "\n"; };
    line("#!" + script_shell());
    line("cd " + shell_quote(root.native()));
    line("export PATH=" + shell_quote(search_path()));
    line("clear");
    line("printf '\\033[1mBrivet chief of staff: debugging with " + agent + "\\033[0m\\n'");
    line("printf 'Project: %s\\n\\n' " + shell_quote(root.native()));
    line(shell_quote(agent_path.native()) + " \"$(cat " + shell_quote(prompt_file.native()) + ")\"");
    return script;
}

}  // namespace

Result<std::filesystem::path> debug_files_dir() {
    auto base = paths::private_runtime_dir("brivet");
    if (!base) return fail(base.error());
    fs::path dir = *base / "brivet-chief-of-staff";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(files::describe_errno(dir));
    auto checked = paths::check_private_dir(dir);
    if (!checked) return fail(checked.error());
    return dir;
}

Result<void> debug_in_terminal(const std::string& agent, const std::string& prompt,
                               std::chrono::milliseconds refusal_wait) {
    if (agent != "codex" && agent != "claude") return fail("Unknown agent `" + agent + "`");
    auto agent_path = find_binary(agent);
    if (!agent_path) return fail("Could not find the `" + agent + "` CLI. Install it or add it to your PATH.");
    auto root = TRY(workspace_paths::project_dir());

    auto dir = TRY(debug_files_dir());
    auto stamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Two sessions opened within one millisecond take the next free one.
    fs::path prompt_file, script_file;
    for (int attempt = 0;; ++attempt, ++stamp) {
        std::string stem = "debug-" + std::to_string(stamp);
        prompt_file = dir / (stem + ".prompt.md");
        script_file = dir / (stem + ".command");
        if (TRY(write_new_file(prompt_file, prompt, 0600))) break;
        if (attempt == 100) return fail(prompt_file.native() + ": File exists");
    }
    if (!TRY(write_new_file(script_file, debug_script(agent, *agent_path, root, prompt_file), 0755))) {
        return fail(script_file.native() + ": File exists");
    }

    std::string path_text = search_path();
    const Terminal* chosen = nullptr;
    std::optional<fs::path> program;
    for (const auto& terminal : terminals()) {
        program = find_binary_on(terminal.name, path_text);
        if (program) {
            chosen = &terminal;
            break;
        }
    }
    if (!chosen) {
        return fail(
            "Could not open a terminal: none of x-terminal-emulator, gnome-terminal, konsole or xterm is installed.");
    }
    process::Command command;
    command.argv = {program->native()};
    command.argv.insert(command.argv.end(), chosen->run_flag.begin(), chosen->run_flag.end());
    command.argv.push_back(script_file.native());
    command.cwd = root;
    command.stdin_mode = process::Stdio::Null;
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    auto started = process::spawn(command);
    if (!started) return fail("Could not open a terminal: " + started.error());
    process::Child launcher = std::move(*started);

    // Some launchers hand the window to a server and exit, others stay until
    // the window closes: a refusal shows within a moment, the window thread
    // is not held longer.
    auto deadline = std::chrono::steady_clock::now() + refusal_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ended = launcher.try_wait();
        if (!ended) break;
        if (*ended) {
            if (!(*ended)->success()) return fail("The terminal refused to open the debug session.");
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread([launcher = std::move(launcher)]() mutable { std::ignore = launcher.wait(); }).detach();
    return {};
}

}  // namespace brivet::agent_runs
