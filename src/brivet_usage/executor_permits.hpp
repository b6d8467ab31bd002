#pragma once

#include "ipc/usage_gate.hpp"

namespace brivet::brivet_usage {

// How executors (the chat relay, local model replies) hold a usage permit:
// read strictly from their `usage` argument and authorized by admission
// right before their request goes out.
PermitReader executor_permits();

}  // namespace brivet::brivet_usage
