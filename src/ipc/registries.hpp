#pragma once

#include "agent_runs/agent_runs.hpp"
#include "brivet_cli/cli_bridge.hpp"
#include "openrouter_chat/chat_runs.hpp"

namespace brivet {

// The process-wide registries, created empty at start-up and handed to the
// commands that need them. Each guards itself.
struct Registries {
    AgentRuns agent_runs;
    OpenRouterChatRuns chat_runs;
    CliBridge cli_bridge;
};

}  // namespace brivet
