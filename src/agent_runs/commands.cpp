#include "agent_runs/commands.hpp"

#include "agent_runs/agent_runs.hpp"
#include "agent_runs/panel_runs.hpp"
#include "agent_runs/runner.hpp"
#include "agent_runs/self_update.hpp"
#include "agent_runs/workflow_agent.hpp"
#include "brivet_versions/store.hpp"
#include "coding_tools/model_catalog.hpp"
#include "common/json.hpp"
#include "credential_session/session.hpp"
#include "ipc/blocking_work.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "platform/paths.hpp"
#include "projects/projects.hpp"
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

struct WorkflowArguments {
    std::string run_id;
    std::string agent;
    std::string prompt;
    brivet_usage::UsagePermit usage;
    std::optional<std::string> purpose;
    std::optional<std::string> model;
    std::optional<CodingToolAccess> access;
    std::optional<remote_runs::RemoteRunContext> remote_context;
    static ArgumentFields<WorkflowArguments> fields() {
        return {field("runId", &WorkflowArguments::run_id),
                field("agent", &WorkflowArguments::agent),
                field("prompt", &WorkflowArguments::prompt),
                field("usage", &WorkflowArguments::usage, brivet_usage::read_usage_permit),
                optional_field("purpose", &WorkflowArguments::purpose, json::read_string),
                optional_field("model", &WorkflowArguments::model, json::read_string),
                optional_field("access", &WorkflowArguments::access, read_access),
                optional_field("remoteContext", &WorkflowArguments::remote_context, remote_runs::read_context)};
    }
};

struct ModelListArguments {
    chat_history::ChatScope scope;
    std::string brivet_id;
    static ArgumentFields<ModelListArguments> fields() {
        return {field("scope", &ModelListArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &ModelListArguments::brivet_id)};
    }
};

struct WorkspaceArguments {
    std::optional<std::string> expected_version;
    static ArgumentFields<WorkspaceArguments> fields() {
        return {optional_field("expectedVersion", &WorkspaceArguments::expected_version, json::read_string)};
    }
};

struct RebuildArguments {
    std::string run_id;
    bool install = false;
    static ArgumentFields<RebuildArguments> fields() {
        return {field("runId", &RebuildArguments::run_id), field("install", &RebuildArguments::install)};
    }
};

struct RestartArguments {
    std::string version;
    static ArgumentFields<RestartArguments> fields() { return {field("version", &RestartArguments::version)}; }
};

struct MobileArguments {
    std::string run_id;
    bool native = false;
    static ArgumentFields<MobileArguments> fields() {
        return {field("runId", &MobileArguments::run_id), field("native", &MobileArguments::native)};
    }
};

struct TerminalArguments {
    std::string agent;
    std::string prompt;
    static ArgumentFields<TerminalArguments> fields() {
        return {field("agent", &TerminalArguments::agent), field("prompt", &TerminalArguments::prompt)};
    }
};

Result<Json> run_agent_command(const RunArguments& args, CommandContext& context) {
    PanelRunRequest request{args.run_id,      args.agent,     args.model,         args.prompt,
                            args.full_access, args.plan_seed, args.commit_message};
    auto started = TRY(run_agent(context.app, context.state.get<AgentRuns>(),
                                 context.state.get<credential_session::CredentialSession>(), request));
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
    TRY(cancel_agent(context.state.get<AgentRuns>(), context.state.get<remote_runs::RemoteRuns>(), args.run_id));
    return Json(nullptr);
}

Result<Json> coding_tool_models(const ModelListArguments& args) {
    auto data = paths::data_dir();
    auto store = projects::ProjectStore(data ? std::optional(*data) : std::nullopt);
    auto target = TRY(projects::configured_working_target(store, args.scope, args.brivet_id));
    if (target && target->ssh_host) {
        return blocking_work("Could not inspect remote coding tools.", [&]() -> Result<Json> {
            return coding_tools::models_json(
                TRY(coding_tools::remote_coding_models(*target->ssh_host, target->path, std::nullopt)));
        });
    }
    return coding_tools::models_json(coding_tools::catalog());
}

Result<Json> agent_workspace_command(const WorkspaceArguments& args, CommandContext& context) {
    return agent_workspace(context.app, args.expected_version);
}

Result<Json> rebuild_native_command(const RebuildArguments& args, CommandContext& context) {
    TRY(rebuild_native(context.app, context.state.get<AgentRuns>(), args.run_id, args.install));
    return Json(nullptr);
}

Result<Json> restart_app_command(const RestartArguments& args, CommandContext& context) {
    TRY(restart_app(context.app, args.version));
    return Json(nullptr);
}

Result<Json> deploy_mobile_command(const MobileArguments& args, CommandContext& context) {
    TRY(deploy_mobile(context.app, context.state.get<AgentRuns>(), args.run_id, args.native));
    return Json(nullptr);
}

Result<Json> debug_in_terminal_command(const TerminalArguments& args, CommandContext&) {
    TRY(debug_in_terminal(args.agent, args.prompt));
    return Json(nullptr);
}

}  // namespace

void register_workflow_commands(CommandTable& table, remote_runs::RemoteRuns& remote_runs, WorkflowServices services) {
    table.async<WorkflowArguments>("run_workflow_agent", [remote = &remote_runs, services = std::move(services)](
                                                             const WorkflowArguments& args, CommandContext& context) {
        WorkflowRequest request{args.run_id,  args.agent, args.prompt, args.usage,
                                args.purpose, args.model, args.access, args.remote_context};
        return run_workflow_agent(context.app, context.state.get<AgentRuns>(), *remote, services, request);
    });
    table.async<ModelListArguments>(
        "coding_tool_models", [](const ModelListArguments& args, CommandContext&) { return coding_tool_models(args); });
}

void register_commands(CommandTable& table) {
    table.sync<RunArguments>("run_agent", run_agent_command);
    table.sync<SteerArguments>("steer_agent", steer_agent_command);
    table.sync<StopArguments>("request_stop", request_stop_command);
    table.async<RunIdArguments>("cancel_agent", cancel_agent_command);
    table.sync<WorkspaceArguments>("agent_workspace", agent_workspace_command);
    table.sync<TerminalArguments>("debug_in_terminal", debug_in_terminal_command);
    table.sync<RestartArguments>("restart_app", restart_app_command);
    table.sync<RebuildArguments>("rebuild_native", rebuild_native_command);
    table.sync<MobileArguments>("deploy_mobile", deploy_mobile_command);
}

void install(ModuleContext& context) {
    auto& runs = context.state.manage<AgentRuns>();
    // The page that followed a panel run is gone once the window has closed.
    context.lifecycle.on_exit("stop the panel's agent runs", [&runs] { stop_runs_ending_with_app(runs); });
    register_commands(context.commands);
    register_workflow_commands(context.commands, context.state.get<remote_runs::RemoteRuns>(),
                               default_workflow_services(context.state.get<credential_session::CredentialSession>(),
                                                         context.state.get<brivet_versions::Repositories>()));
}

}  // namespace brivet::agent_runs
