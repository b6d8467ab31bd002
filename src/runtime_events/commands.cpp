#include "runtime_events/commands.hpp"

#include "ipc/command_table.hpp"
#include "runtime_events/journal.hpp"
#include "runtime_events/records.hpp"

namespace brivet::runtime_events {
namespace {

Result<Json> read_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_scope));
    auto events = TRY(runtime_events_read(scope));
    Json out = Json::array();
    for (auto& event : events) out.push_back(std::move(event));
    return out;
}

Result<Json> append_command(const Args& args, CommandContext&) {
    auto scope = TRY(args.read("scope", read_scope));
    // Any JSON value: the shape is the journal's to judge, with its own sentences.
    auto event = TRY(args.value("event"));
    TRY(runtime_event_append(scope, event));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("runtime_events_read", {"scope"}, read_command);
    table.sync("runtime_event_append", {"scope", "event"}, append_command);
}

}  // namespace brivet::runtime_events
