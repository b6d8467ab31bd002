#include "common/json.hpp"
#include "ipc/command_table.hpp"
#include "platform/paths.hpp"
#include "projects/projects.hpp"
#include "remote_runs/remote_runs.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

struct StartArguments {
    chat_history::ChatScope scope;
    std::string brivet_id;
    std::string run_id;
    std::string agent;
    std::string prompt;
    std::optional<remote_runs::RemoteRunContext> context;
    static ArgumentFields<StartArguments> fields() {
        return {field("scope", &StartArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &StartArguments::brivet_id),
                field("runId", &StartArguments::run_id),
                field("agent", &StartArguments::agent),
                field("prompt", &StartArguments::prompt),
                optional_field("remoteContext", &StartArguments::context, remote_runs::read_context)};
    }
};

// Starts a remote run in the Brivet's configured SSH working directory, as the
// workflow agent will once its own checks and usage admission have passed.
Result<Json> start_remote_run(const StartArguments& args, CommandContext& context) {
    auto data_dir = paths::data_dir();
    auto target = TRY(projects::configured_working_target(
        projects::ProjectStore(data_dir ? std::optional(*data_dir) : std::nullopt), args.scope, args.brivet_id));
    if (!target) return fail("Choose a remote working directory before starting this tool.");
    auto view = TRY(context.state.get<remote_runs::RemoteRuns>().start(
        {args.scope, args.brivet_id, *target, args.run_id, args.agent, std::nullopt, args.prompt,
         CodingToolAccess::WorkspaceWrite, args.context}));
    return remote_runs::view_json(view);
}

}  // namespace

// No command starts a remote run until the workflow agent does.
void register_remote_run_testing_commands(CommandTable& table) {
    table.async<StartArguments>("test_start_remote_run", start_remote_run);
}

}  // namespace brivet
