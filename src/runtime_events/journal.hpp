#pragma once

// The runtime event journal: what happened to model requests and error
// recovery, one JSON Lines file per scope under the data directory's
// "runtime-events". Appends are idempotent by event id and nothing already
// written is ever rewritten. When a file would pass 32 MiB it is renamed to
// "<name>.1.jsonl" (replacing an older one) and a new file begins, so a busy
// workspace never stops recording; ids stay unique across both files.

#include <vector>

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "runtime_events/records.hpp"

namespace brivet::runtime_events {

// The newest 500 events of the scope, oldest first.
Result<std::vector<Json>> runtime_events_read(const Scope& scope);

// Appends one event, or does nothing when an identical event with its id is
// already there.
Result<void> runtime_event_append(const Scope& scope, const Json& event);

}  // namespace brivet::runtime_events
