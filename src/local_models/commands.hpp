#pragma once

#include <chrono>

#include "ipc/usage_gate.hpp"

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::local_models {

struct Services {
    // The whole exchange with the local server.
    std::chrono::milliseconds time_limit{std::chrono::seconds(180)};
};

// local_model_reply, whose requests admission authorizes through `permits`.
void register_commands(CommandTable& table, PermitReader permits, Services services = {});

// The module's entry point: local_model_reply with the default services.
void install(ModuleContext& context);

}  // namespace brivet::local_models
