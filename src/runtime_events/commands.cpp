#include "runtime_events/commands.hpp"

#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "runtime_events/journal.hpp"
#include "runtime_events/records.hpp"

namespace brivet::runtime_events {
namespace {

struct ReadArguments {
    Scope scope;
    static ArgumentFields<ReadArguments> fields() { return {field("scope", &ReadArguments::scope, read_scope)}; }
};

Result<Json> read_command(const ReadArguments& args, CommandContext&) {
    auto events = TRY(runtime_events_read(args.scope));
    Json out = Json::array();
    for (auto& event : events) out.push_back(std::move(event));
    return out;
}

struct AppendArguments {
    Scope scope;
    // Any JSON value: the shape is the journal's to judge, with its own sentences.
    Json event;
    static ArgumentFields<AppendArguments> fields() {
        return {field("scope", &AppendArguments::scope, read_scope), field("event", &AppendArguments::event)};
    }
};

Result<Json> append_command(const AppendArguments& args, CommandContext&) {
    TRY(runtime_event_append(args.scope, args.event));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync<ReadArguments>("runtime_events_read", read_command);
    table.sync<AppendArguments>("runtime_event_append", append_command);
}

void install(ModuleContext& context) { register_commands(context.commands); }

}  // namespace brivet::runtime_events
