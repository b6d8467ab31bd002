#pragma once

// What identifies a running attempt's process group beyond its number, kept
// beside the attempt, so that after a crash the agent left running can be
// ended, and only when it is provably the same process: same boot, same
// leader, same start time.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent_runs/agent_runs.hpp"
#include "chief_jobs/attempt_record.hpp"
#include "common/result.hpp"

namespace brivet::chief_jobs {

// This boot's id, nothing when the system does not say.
std::optional<std::string> boot_id();

// When the process started, in clock ticks after boot; nothing when it is gone.
std::optional<std::uint64_t> process_start(pid_t pid);

// Identifies the registered run's process while it is still unreaped, and
// keeps that at `record` (a private file, replaced whole).
Result<void> record_attempt_process(AgentRuns& runs, std::string_view run_id, const std::filesystem::path& record);

std::optional<AttemptProcess> read_attempt_process(const std::filesystem::path& record);

// Kills the recorded group when its leader still runs in this boot with the
// recorded start time, and waits a moment for the leader to go. True when it
// was found and signalled.
bool end_attempt_process(const AttemptProcess& process);

}  // namespace brivet::chief_jobs
