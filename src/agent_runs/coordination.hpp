#pragma once

// The coordination folder ".brivet/agents" of the project root, shared by
// the panel's coding agents: the application prepares a run's files, writes
// notes and stop requests for the user, reads stop requests and files the
// run into history when it ends. The folder belongs to the agents too, so
// nothing in it is trusted: symbolic links are refused everywhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brivet::agent_runs {

std::filesystem::path agents_dir(const std::filesystem::path& project_root);

// The folders, the protocol and ignore files, and the run's active file
// seeded with the plan.
Result<void> prepare_agent_run(const std::filesystem::path& project_root, std::string_view run_id,
                               std::string_view plan_seed);

// The trimmed reason of the run's stop file ("stop requested" when blank or
// unreadable), or nothing when there is no stop file.
std::optional<std::string> stop_requested(const std::filesystem::path& project_root, std::string_view run_id);

// Appends the panel result to the active file and moves it to history, then
// removes the run's active file, inbox and stop file. Never fails.
void finish_agent_run(const std::filesystem::path& project_root, std::string_view run_id, std::string_view outcome,
                      std::optional<int> code, const std::optional<std::string>& stop_reason);

// "messages/<run>/user-<t>.md" with the user's note, t in nanoseconds.
Result<void> write_steering_note(const std::filesystem::path& project_root, std::string_view run_id,
                                 std::string_view message);

// "control/<run>.stop" holding the reason, replacing an earlier one.
Result<void> write_stop_request(const std::filesystem::path& project_root, std::string_view run_id,
                                std::string_view reason);

}  // namespace brivet::agent_runs
