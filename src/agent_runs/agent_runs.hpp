#pragma once

namespace brivet {

// The local coding-agent processes that are running, by run id.
class AgentRuns {};

}  // namespace brivet
