#pragma once

#include <chrono>

#include "ipc/usage_gate.hpp"

namespace brivet {
class CommandTable;
}

namespace brivet::local_models {

struct Services {
    // The whole exchange with the local server.
    std::chrono::milliseconds time_limit{std::chrono::seconds(180)};
};

// local_model_reply, whose requests admission authorizes through `permits`.
void register_commands(CommandTable& table, PermitReader permits, Services services = {});

}  // namespace brivet::local_models
