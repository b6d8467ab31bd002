#pragma once

// Calls commands of a table the way the dispatcher does (arguments read by
// the real reader, exceptions turned into the internal-error sentence), but
// on the calling thread, so a test sees the outcome directly.

#include <memory>
#include <string>

#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "support/fake_host.hpp"

namespace brivet::testing {

struct CommandRunner {
    CommandTable table;
    RecordingApp app;
    ModuleState state;

    Result<Json> call(const std::string& name, Json arguments = Json::object()) {
        const CommandSpec* spec = table.find(name);
        if (!spec) return fail("Command " + name + " not found");
        auto answers = std::make_shared<Answers>();
        CommandCall command_call = make_call(name, std::move(arguments), answers);
        CommandContext context{app, state};
        return run_command(*spec, command_call, context);
    }
};

}  // namespace brivet::testing
