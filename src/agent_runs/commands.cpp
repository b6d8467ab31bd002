#include "agent_runs/commands.hpp"

#include "agent_runs/agent_runs.hpp"
#include "agent_runs/panel_runs.hpp"
#include "credential_session/session.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "remote_runs/remote_runs.hpp"

namespace brivet::agent_runs {
namespace {

struct RunArguments {
    std::string run_id;
    std::string agent;
    std::optional<std::string> model;
    std::string prompt;
    bool full_access = false;
    std::string plan_seed;
    std::string commit_message;
    static ArgumentFields<RunArguments> fields() {
        return {field("runId", &RunArguments::run_id),
                field("agent", &RunArguments::agent),
                optional_field("model", &RunArguments::model, json::read_string),
                field("prompt", &RunArguments::prompt),
                field("fullAccess", &RunArguments::full_access),
                field("planSeed", &RunArguments::plan_seed),
                field("commitMessage", &RunArguments::commit_message)};
    }
};

struct SteerArguments {
    std::string run_id;
    std::string message;
    static ArgumentFields<SteerArguments> fields() {
        return {field("runId", &SteerArguments::run_id), field("message", &SteerArguments::message)};
    }
};

struct StopArguments {
    std::string run_id;
    std::string reason;
    static ArgumentFields<StopArguments> fields() {
        return {field("runId", &StopArguments::run_id), field("reason", &StopArguments::reason)};
    }
};

struct RunIdArguments {
    std::string run_id;
    static ArgumentFields<RunIdArguments> fields() { return {field("runId", &RunIdArguments::run_id)}; }
};

Result<Json> run_agent_command(const RunArguments& args, CommandContext& context) {
    PanelRunRequest request{args.run_id,      args.agent,     args.model,         args.prompt,
                            args.full_access, args.plan_seed, args.commit_message};
    auto started = TRY(run_agent(context.app, context.state.get<AgentRuns>(), credential_session::session(), request));
    return Json(started);
}

Result<Json> steer_agent_command(const SteerArguments& args, CommandContext& context) {
    TRY(steer_agent(context.state.get<AgentRuns>(), args.run_id, args.message));
    return Json(nullptr);
}

Result<Json> request_stop_command(const StopArguments& args, CommandContext&) {
    TRY(request_stop(args.run_id, args.reason));
    return Json(nullptr);
}

Result<Json> cancel_agent_command(const RunIdArguments& args, CommandContext& context) {
    TRY(cancel_agent(context.state.get<AgentRuns>(), remote_runs::process_remote_runs(), args.run_id));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync<RunArguments>("run_agent", run_agent_command);
    table.sync<SteerArguments>("steer_agent", steer_agent_command);
    table.sync<StopArguments>("request_stop", request_stop_command);
    table.async<RunIdArguments>("cancel_agent", cancel_agent_command);
}

void install(ModuleContext& context) {
    context.state.manage<AgentRuns>();
    register_commands(context.commands);
}

}  // namespace brivet::agent_runs
