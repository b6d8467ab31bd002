#pragma once

// One host reply applied to a refresh's copy of a saved run: the reply must
// be this run's and move its cursor forward; the tool's events become the
// reply text, the one-line activity and the tool's own error; the host's
// status becomes the run's, and a finished run is judged completed or failed.

#include "common/result.hpp"
#include "remote_runs/records.hpp"
#include "remote_workspaces/records.hpp"

namespace brivet::remote_runs {

// `reply` is the host's poll answer as the transport read it (its members of
// the right types). On an error the changes made before the failing step
// stay in `run`.
Result<void> apply_reply(SavedRun& run, const remote_workspaces::RemoteRunPoll& reply);

}  // namespace brivet::remote_runs
