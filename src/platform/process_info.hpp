#pragma once

// What the system tells about other processes: when one started, so that a
// leftover named after the process that made it is not kept forever once
// another process has taken over the id; and which processes hold a pipe.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace brivet::process {

using WallTime = std::chrono::system_clock::time_point;

// The wall-clock moment the process with this id started; nothing when no
// such process exists or its start cannot be read.
std::optional<WallTime> start_time(pid_t pid);

// Whether the process that last changed something at `last_change` may still
// run under this id: a process with the id exists and did not start after that
// change. A process that started later took the id over from one that ended.
bool may_still_run(pid_t pid, WallTime last_change);

// The modification time of a file as a wall-clock moment.
WallTime modified_at(const struct stat& info);

// The other processes of this user that have the pipe (as fstat describes
// one of its ends) open, at either end.
std::vector<pid_t> processes_holding_pipe(const struct stat& pipe);

}  // namespace brivet::process
