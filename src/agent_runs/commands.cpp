#include "agent_runs/commands.hpp"

#include "agent_runs/panel_runs.hpp"
#include "app/command_table.hpp"
#include "app/registries.hpp"
#include "credential_session/session.hpp"

namespace brivet::agent_runs {
namespace {

Result<Json> run_agent_command(const Args& args, CommandContext& context) {
    PanelRunRequest request;
    auto run_id = args.string("runId");
    if (!run_id) return std::unexpected(run_id.error());
    auto agent = args.string("agent");
    if (!agent) return std::unexpected(agent.error());
    auto model = args.optional_string("model");
    if (!model) return std::unexpected(model.error());
    auto prompt = args.string("prompt");
    if (!prompt) return std::unexpected(prompt.error());
    auto full_access = args.boolean("fullAccess");
    if (!full_access) return std::unexpected(full_access.error());
    auto plan_seed = args.string("planSeed");
    if (!plan_seed) return std::unexpected(plan_seed.error());
    auto commit_message = args.string("commitMessage");
    if (!commit_message) return std::unexpected(commit_message.error());
    request = {*run_id, *agent, *model, *prompt, *full_access, *plan_seed, *commit_message};
    auto started = run_agent(context.app, context.registries.agent_runs, credential_session::session(), request);
    if (!started) return std::unexpected(started.error());
    return Json(*started);
}

Result<Json> steer_agent_command(const Args& args, CommandContext& context) {
    auto run_id = args.string("runId");
    if (!run_id) return std::unexpected(run_id.error());
    auto message = args.string("message");
    if (!message) return std::unexpected(message.error());
    if (auto steered = steer_agent(context.registries.agent_runs, *run_id, *message); !steered) {
        return std::unexpected(steered.error());
    }
    return Json(nullptr);
}

Result<Json> request_stop_command(const Args& args, CommandContext&) {
    auto run_id = args.string("runId");
    if (!run_id) return std::unexpected(run_id.error());
    auto reason = args.string("reason");
    if (!reason) return std::unexpected(reason.error());
    if (auto requested = request_stop(*run_id, *reason); !requested) return std::unexpected(requested.error());
    return Json(nullptr);
}

Result<Json> cancel_agent_command(const Args& args, CommandContext& context) {
    auto run_id = args.string("runId");
    if (!run_id) return std::unexpected(run_id.error());
    if (auto cancelled = cancel_agent(context.registries.agent_runs, *run_id); !cancelled) {
        return std::unexpected(cancelled.error());
    }
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync("run_agent", {"runId", "agent", optional("model"), "prompt", "fullAccess", "planSeed", "commitMessage"},
               run_agent_command);
    table.sync("steer_agent", {"runId", "message"}, steer_agent_command);
    table.sync("request_stop", {"runId", "reason"}, request_stop_command);
    table.async("cancel_agent", {"runId"}, cancel_agent_command);
}

}  // namespace brivet::agent_runs
