#include "runtime_events/commands.hpp"

#include "ipc/command_table.hpp"
#include "runtime_events/journal.hpp"
#include "runtime_events/records.hpp"

namespace brivet::runtime_events {
namespace {

Result<Json> read_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    auto events = runtime_events_read(*scope);
    if (!events) return std::unexpected(events.error());
    Json out = Json::array();
    for (auto& event : *events) out.push_back(std::move(event));
    return out;
}

Result<Json> append_command(const Args& args, CommandContext&) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    // Any JSON value: the shape is the journal's to judge, with its own sentences.
    auto event = args.value("event");
    if (!event) return std::unexpected(event.error());
    if (auto appended = runtime_event_append(*scope, *event); !appended) return std::unexpected(appended.error());
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("runtime_events_read", {"scope"}, read_command);
    table.sync("runtime_event_append", {"scope", "event"}, append_command);
}

}  // namespace brivet::runtime_events
