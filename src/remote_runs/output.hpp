#pragma once

// One host reply applied to a refresh's copy of a saved run: the reply must
// be this run's and move its cursor forward; the tool's events become the
// reply text, the one-line activity and the tool's own error; the host's
// status becomes the run's, and a finished run is judged completed or failed.

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "remote_runs/records.hpp"

namespace brivet::remote_runs {

// `reply` holds the keys of the host's poll answer ("runId", "status",
// "cursor", "lines", "hasMore", "exitCode", "error"). On an error the
// changes made before the failing step stay in `run`.
Result<void> apply_reply(SavedRun& run, const Json& reply);

}  // namespace brivet::remote_runs
