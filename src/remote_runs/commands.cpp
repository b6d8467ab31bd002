/*
 * Puts remote runs within reach of the command table. install creates the RemoteRuns object and
 * registers three commands, list, poll and cancel, each of which passes its work to blocking_work
 * with a sentence for failures and answers with run views as JSON. Runs are not started from here.
 */
#include "common/json.hpp"
#include "ipc/blocking_work.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "remote_runs/remote_runs.hpp"

namespace brivet::remote_runs {
namespace {

// The scope goes through read_chat_scope; the JSON names are spelled out apart from the members,
// so renaming a member does not change the command.
struct ListArguments {
    chat_history::ChatScope scope;
    std::string conversation_id;
    static ArgumentFields<ListArguments> fields() {
        return {field("scope", &ListArguments::scope, chat_history::read_chat_scope),
                field("conversationId", &ListArguments::conversation_id)};
    }
};

struct RunArguments {
    chat_history::ChatScope scope;
    std::string run_id;
    static ArgumentFields<RunArguments> fields() {
        return {field("scope", &RunArguments::scope, chat_history::read_chat_scope),
                field("runId", &RunArguments::run_id)};
    }
};

}  // namespace

// Each handler holds its own copy of runs, so the object lives as long as the table can call it.
void register_commands(CommandTable& table, std::shared_ptr<RemoteRuns> runs) {
    table.async<ListArguments>("remote_runs_list", [runs](const ListArguments& args, CommandContext&) {
        return blocking_work("Could not read remote run history.", [&]() -> Result<Json> {
            auto listed = TRY(runs->list(args.scope, args.conversation_id));
            Json views = Json::array();
            for (const auto& view : listed) views.push_back(view_json(view));
            return views;
        });
    });
    table.async<RunArguments>("remote_run_poll", [runs](const RunArguments& args, CommandContext&) {
        return blocking_work("Could not read the remote run.",
                             [&]() -> Result<Json> { return view_json(TRY(runs->poll(args.scope, args.run_id))); });
    });
    table.async<RunArguments>("remote_run_cancel", [runs](const RunArguments& args, CommandContext&) {
        return blocking_work("Could not stop the remote run.",
                             [&]() -> Result<Json> { return view_json(TRY(runs->cancel(args.scope, args.run_id))); });
    });
}

void install(ModuleContext& context) {
    // manage must hold the object in a shared pointer, or shared_from_this below would throw.
    auto& runs = context.state.manage<RemoteRuns>(default_services(context.state.get<chat_history::ChatJournal>(),
                                                                   context.state.get<brivet_versions::Repositories>()));
    register_commands(context.commands, runs.shared_from_this());
}

}  // namespace brivet::remote_runs
