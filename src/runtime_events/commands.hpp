#pragma once

namespace brivet {
class CommandTable;
}

namespace brivet::runtime_events {

// runtime_events_read, runtime_event_append.
void register_commands(CommandTable& table);

}  // namespace brivet::runtime_events
