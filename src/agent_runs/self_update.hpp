#pragma once

// Brivet changing itself: what the panel needs to know about the source
// checkout and the running release, building and installing a release with
// the checkout's install script, relaunching into it, publishing the mobile
// companion, and opening an agent in a terminal for hands-on debugging.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_runs/agent_runs.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet {
class AppHandle;
}

namespace brivet::agent_runs {

// Where installed releases and their relaunch markers live: the data
// directory's "releases".
Result<std::filesystem::path> releases_dir();

// The argument right after the first "--brivet-deployment", if any.
std::optional<std::string> deployment_version(const std::vector<std::string>& arguments);

// {"projectDir","codexPath","claudePath","version","launchFailure"}. Writes
// this release's ready marker when the process was started for its deployment.
Result<Json> agent_workspace(AppHandle& app, const std::optional<std::string>& expected_version);

// Hands "node scripts/install-app.mjs build X.Y.Z [--install-deps]" in the
// desktop checkout to the streaming runner under the run id.
Result<void> rebuild_native(AppHandle& app, AgentRuns& runs, const std::string& run_id, bool install);

// How long the window waits for the relaunch helper to answer.
inline constexpr std::chrono::milliseconds relaunch_answer_limit{std::chrono::seconds(5)};

// Runs the install script's relaunch mode and, once it answers "Brivet
// relaunch ready", asks the application to quit.
Result<void> restart_app(AppHandle& app, const std::string& version,
                         std::chrono::milliseconds answer_limit = relaunch_answer_limit);

// The mobile API origin the published companion talks to.
inline constexpr std::string_view mobile_api_origin = "https://api.brivet.app";

// Publishes the mobile project ("app" in the project root) with its pnpm
// scripts, streamed under the run id: a store build when `native`, else an
// over-the-air update.
Result<void> deploy_mobile(AppHandle& app, AgentRuns& runs, const std::string& run_id, bool native);

// How long the window waits to see whether the terminal refused.
inline constexpr std::chrono::milliseconds terminal_refusal_wait{std::chrono::seconds(1)};

// Writes the prompt and a start-up script into the per-user debugging
// directory and opens the agent on it in a terminal window.
Result<void> debug_in_terminal(const std::string& agent, const std::string& prompt,
                               std::chrono::milliseconds refusal_wait = terminal_refusal_wait);

// The private folder the debugging files go to: "brivet-chief-of-staff"
// inside this user's run-time directory, 0700.
Result<std::filesystem::path> debug_files_dir();

}  // namespace brivet::agent_runs
