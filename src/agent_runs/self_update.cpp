/*
 * Lets the running application report on, rebuild, replace and publish itself. The workspace query
 * leaves a ready marker in the releases directory and looks there for a failure marker, so
 * deployment state passes between processes as small files named after a version. Building and
 * mobile publishing take the release tag from a checkout, compose a command and hand it to the
 * streaming runner, returning once it has started. Relaunching talks to a helper directly over a
 * pipe under one deadline, and the application is asked to quit only after the helper's exact
 * answer.
 */
#include "agent_runs/self_update.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "agent_runs/run_commits.hpp"
#include "agent_runs/runner.hpp"
#include "agent_runs/workspace_paths.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "ipc/app_handle.hpp"
#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace brivet::agent_runs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view running_version = BRIVET_VERSION;

// A failure marker is a sentence or a short report; anything larger is not one.
constexpr std::size_t failure_marker_cap = 64 * 1024;

// stat follows symbolic links, so a link to a regular file counts. A missing path, a directory and
// a failing stat all give false.
bool is_regular_file_at(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Versions are handled here without the "v" that release tags carry, so it is put back before
// parsing: "1.4.0" is checked as "v1.4.0".
bool is_release_version(std::string_view version) { return release_version("v" + std::string(version)).has_value(); }

// When the lookup finds nothing the bare name is used, which leaves it to the spawn to report a
// program that cannot be started.
std::string program_or_name(std::string_view name) {
    auto found = find_binary(name);
    return found ? found->native() : std::string(name);
}

// A program that was not found becomes JSON null. Path bytes need not be UTF-8 while JSON text
// must be, hence the lossy conversion.
Json optional_path(const std::optional<fs::path>& path) {
    if (!path) return nullptr;
    return utf8::lossy(path->native());
}

// Only a process whose deployment argument equals its own version gets past the first check. One
// started for 1.4.0 leaves ".1.4.0.ready" holding its process id. A failed write is dropped, so it
// cannot stop the workspace query from answering.
void write_ready_marker(const std::vector<std::string>& arguments) {
    auto version = deployment_version(arguments);
    if (!version || *version != running_version) return;
    auto dir = releases_dir();
    if (!dir) return;
    // The directory is the install script's: a missing one is not made here.
    std::ignore = files::write_atomic(*dir / ("." + *version + ".ready"), std::to_string(::getpid()));
}

// The version becomes part of a file name, so its form is checked before a path is built. An
// absent version, a malformed one, an unreadable marker and text that is not UTF-8 all give
// nothing, which the caller reports as null.
std::optional<std::string> launch_failure(const std::optional<std::string>& expected_version) {
    if (!expected_version || !is_release_version(*expected_version)) return std::nullopt;
    auto dir = releases_dir();
    if (!dir) return std::nullopt;
    auto text = files::read_capped(*dir / ("." + *expected_version + ".failed"), failure_marker_cap);
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return *text;
}

Result<std::filesystem::path> desktop_dir() {
    return workspace_paths::desktop(workspace_paths::LocationInputs::current());
}

Result<std::string> release_tag(const fs::path& repo) {
    auto tag = head_release(repo);
    if (!tag) return fail(tag.error());
    return *tag;
}

// The helper's standard output until it closes it, or nothing when the time
// runs out first.
Result<std::optional<std::string>> read_until_closed(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string out;
    char buffer[4096];
    while (true) {
        // Recomputed on each turn, so interruptions and partial reads cannot stretch the total
        // wait. The cast truncates: with 0.6 ms left the count is 0 and the wait ends as a
        // timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::optional<std::string>();
        pollfd watched{fd, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (ready == 0) continue;
        // Reading goes on after the size cap is reached, with the surplus dropped, so a talkative
        // helper is not left blocked on a full pipe.
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(std::strerror(errno));
        }
        // End of file completes the answer, not a newline. A helper that closes its output without
        // writing gives an empty string, which differs from the empty optional of a timeout.
        if (got == 0) return std::optional<std::string>(std::move(out));
        // The answer is one short line; a helper that talks on is not answering.
        if (out.size() < 64 * 1024) out.append(buffer, static_cast<std::size_t>(got));
    }
}

// Reaps a child that may go on running after the caller returns, without
// killing it: the application may even exit before it does.
void reap_in_background(process::Child child) {
    // The thread owns the child, so it outlives the caller's variables. Without the detach,
    // destroying a joinable std::thread would terminate the program.
    std::thread([child = std::move(child)]() mutable { std::ignore = child.wait(); }).detach();
}

}  // namespace

Result<std::filesystem::path> releases_dir() {
    auto data = paths::data_dir();
    if (!data) return fail(data.error());
    return *data / "releases";
}

// The search ends at the first flag either way: in last place it has no value and gives nothing,
// even though the flag is present.
std::optional<std::string> deployment_version(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--brivet-deployment") continue;
        if (i + 1 < arguments.size()) return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

Result<Json> agent_workspace(AppHandle& app, const std::optional<std::string>& expected_version) {
    // This comes before the steps that can fail, so an unresolved project directory does not keep
    // a deployed release from writing its marker.
    write_ready_marker(app.arguments());
    auto failure = launch_failure(expected_version);
    auto root = TRY(workspace_paths::project_dir());
    Json workspace = Json::object();
    workspace["projectDir"] = utf8::lossy(root.native());
    workspace["codexPath"] = optional_path(find_binary("codex"));
    workspace["claudePath"] = optional_path(find_binary("claude"));
    workspace["version"] = std::string(running_version);
    workspace["launchFailure"] = failure ? Json(*failure) : Json(nullptr);
    return workspace;
}

Result<void> rebuild_native(AppHandle& app, AgentRuns& runs, const std::string& run_id, bool install) {
    auto desktop = TRY(desktop_dir());
    auto tag = TRY(release_tag(desktop));
    process::Command command;
    // The script takes the version without the tag's first character: "v1.4.0" becomes "1.4.0".
    command.argv = {program_or_name("node"), "scripts/install-app.mjs", "build", tag.substr(1)};
    auto root = TRY(workspace_paths::project_dir());
    if (install) command.argv.emplace_back("--install-deps");
    command.cwd = desktop;
    command.env =
        process::child_environment({{"BRIVET_DESKTOP_DIR", desktop.native()}, {"BRIVET_PROJECT_DIR", root.native()}});
    // Success here means only that the process started; its output and its end arrive later under
    // the run id.
    TRY(spawn_streaming(app, runs, std::move(command), std::nullopt, std::nullopt, run_id, "native deployment"));
    return {};
}

Result<void> restart_app(AppHandle& app, const std::string& version, std::chrono::milliseconds answer_limit) {
    if (!is_release_version(version)) return fail("Invalid deployment version.");
    auto desktop = TRY(desktop_dir());
    process::Command command;
    command.argv = {program_or_name("node"), "scripts/install-app.mjs", "relaunch", version,
                    std::to_string(::getpid())};
    command.cwd = desktop;
    command.env = process::child_environment({{"PATH", search_path()}});
    command.stdin_mode = process::Stdio::Null;
    command.stdout_mode = process::Stdio::Pipe;
    command.stderr_mode = process::Stdio::Null;
    // Set before the spawn, so starting the helper, reading its answer and waiting for its exit
    // share one limit instead of getting a full one each.
    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    auto started = process::spawn(command);
    if (!started) return fail("Could not start the Brivet relaunch helper: " + started.error());
    process::Child helper = std::move(*started);

    auto answer = TRY(read_until_closed(helper.stdout_pipe().get(), deadline));
    if (!answer) {
        // Dropping the helper kills it: it must not relaunch anything later
        // while this release goes on running.
        return fail("The relaunch helper did not answer in time. Brivet keeps running this release.");
    }
    std::string_view trimmed = *answer;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    // Only surrounding whitespace is forgiven: the sentence followed by a newline matches, while
    // an extra word leads to the failure below.
    if (trimmed == "Brivet relaunch ready") {
        // The helper goes on on its own, waiting for this process to end.
        reap_in_background(std::move(helper));
        // The helper must be handed over before this point; left in the local variable, it would
        // be killed on return.
        app.quit();
        return {};
    }
    // Its status does not matter; a helper that lingers past the time limit is
    // killed when it is dropped.
    while (std::chrono::steady_clock::now() < deadline) {
        // A failing wait ends the loop just as an exit does, since asking again would not help.
        auto ended = helper.try_wait();
        if (!ended || *ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fail("The relaunch helper could not lock and verify the installed Brivet bundle.");
}

Result<void> deploy_mobile(AppHandle& app, AgentRuns& runs, const std::string& run_id, bool native) {
    auto root = TRY(workspace_paths::project_dir());
    fs::path mobile = root / "app";
    if (!is_regular_file_at(mobile / "package.json") || !is_regular_file_at(mobile / "app.json")) {
        return fail("The Brivet mobile project is unavailable: " + mobile.native());
    }
    auto tag = TRY(release_tag(mobile));
    // Any line of output means the checkout differs from its commit, and untracked files are
    // normally listed too.
    auto status = repository_git(mobile, {"status", "--porcelain"});
    if (!status) return fail(status.error());
    if (!status->empty()) {
        return fail(
            "The mobile checkout contains unrelated uncommitted changes. Commit or move them before publishing.");
    }
    // The release reaches the script through the environment only.
    std::string script = native ? "pnpm install --frozen-lockfile && pnpm run build:ios --non-interactive --wait"
                                : "pnpm install --frozen-lockfile && pnpm run ota:update --non-interactive --message "
                                  "\"Brivet $BRIVET_RELEASE\"";
    process::Command command;
    // The && chain stops at the first failure, so nothing is built or published after a failed
    // install. The shell expands the release inside double quotes, so "v1.4.0" gives the single
    // argument "Brivet v1.4.0".
    command.argv = {script_shell(), "-c", script};
    command.cwd = mobile;
    command.env = process::child_environment(
        {{"BRIVET_RELEASE", tag}, {"EXPO_PUBLIC_BRIVET_API_URL", std::string(mobile_api_origin)}});
    TRY(spawn_streaming(app, runs, std::move(command), std::nullopt, std::nullopt, run_id, "mobile deployment"));
    return {};
}

}  // namespace brivet::agent_runs
