#pragma once

// The one runner for child processes whose output the page follows line by
// line: it starts the process, streams its lines as "chief-of-staff://line"
// events, supervises it (stop files, a time limit, the process group) and
// reports its end once as "chief-of-staff://done", committing what a
// coordinated run changed.

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_runs/agent_runs.hpp"
#include "agent_runs/run_commits.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"

namespace brivet {
class AppHandle;
}

namespace brivet::agent_runs {

struct AgentDone {
    std::string run_id;
    std::optional<int> code;  // nothing when a signal ended the process or waiting failed
    std::optional<std::string> error;
    std::vector<std::string> changed_files;
    std::optional<std::string> commit;
    std::optional<std::string> commit_error;
    std::optional<std::string> stopped_by;
};

// {"runId","code","error","changedFiles","commit","commitError","stoppedBy"}.
Json done_payload(const AgentDone& done);

// "stopped", "done" or "failed".
std::string_view outcome_word(const AgentDone& done);

inline constexpr std::string_view time_limit_reason = "Workspace Code reached its 30-minute time limit.";

// A job run: the worker waits on `done`; the whole process group is killed
// at the time limit and when the run ends.
struct SupervisedRun {
    std::promise<AgentDone> done;
    std::chrono::milliseconds time_limit = std::chrono::minutes(30);
    UniqueFd stderr_log;   // a capped copy of standard error
    UniqueFd result_file;  // the terminal result taken from standard output
};

struct RunTracking {
    std::optional<SupervisedRun> supervised;
    std::filesystem::path repository;           // whose repositories are watched for changes
    std::optional<std::string> commit_message;  // a successful run's changes are committed with it
    bool coordinated = false;                   // takes part in ".brivet/agents"
    // How the repository's dirty paths are listed; the user's own git when
    // unset. A job's checkout, whose configuration its agent may have
    // changed, is listed by git that runs none of that configuration's programs.
    DirtyPaths dirty_paths;
};

// Starts the process and returns the run id once it runs and is registered;
// everything after happens on the run's own threads. "Failed to start
// {label}: {error}" when the process cannot start.
Result<std::string> spawn_streaming(AppHandle& app, AgentRuns& runs, process::Command command,
                                    std::optional<std::string> stdin_text, std::optional<RunTracking> tracking,
                                    const std::string& run_id, std::string_view label);

// Kills every run that ends with the application (the panel's), each with
// its group, as the application closes.
void stop_runs_ending_with_app(AgentRuns& runs);

// Kills a registered run (its whole group when it leads one). An unknown or ended run
// is success; the supervisor still reports the end.
Result<void> cancel_local_agent(AgentRuns& runs, std::string_view run_id);

}  // namespace brivet::agent_runs
