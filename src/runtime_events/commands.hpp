#pragma once

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::runtime_events {

// runtime_events_read, runtime_event_append.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table);

}  // namespace brivet::runtime_events
