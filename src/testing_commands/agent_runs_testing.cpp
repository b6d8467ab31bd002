#include <chrono>
#include <cstdint>

#include "agent_runs/agent_runs.hpp"
#include "agent_runs/runner.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module_state.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

struct SupervisedRunArguments {
    std::string run_id;
    Json argv;
    std::uint64_t time_limit_ms = 0;
    static ArgumentFields<SupervisedRunArguments> fields() {
        return {field("runId", &SupervisedRunArguments::run_id), field("argv", &SupervisedRunArguments::argv),
                field("timeLimitMs", &SupervisedRunArguments::time_limit_ms, json::read_u64)};
    }
};

Result<Json> supervised_run(const SupervisedRunArguments& args, CommandContext& context) {
    process::Command command;
    if (!args.argv.is_array()) return fail("argv must be an array of strings");
    for (const auto& word : args.argv) {
        if (!word.is_string()) return fail("argv must be an array of strings");
        command.argv.push_back(word.get<std::string>());
    }
    agent_runs::RunTracking tracking;
    tracking.supervised.emplace();
    tracking.supervised->time_limit = std::chrono::milliseconds(args.time_limit_ms);
    auto started = TRY(agent_runs::spawn_streaming(context.app, context.state.get<AgentRuns>(), std::move(command),
                                                   std::nullopt, std::move(tracking), args.run_id, "Workspace Code"));
    return Json(started);
}

}  // namespace

// Job runs have no command of their own yet: this starts one with a time
// limit short enough for a test to watch it being enforced.
void register_agent_run_testing_commands(CommandTable& table) {
    table.sync<SupervisedRunArguments>("test_supervised_run", supervised_run);
}

}  // namespace brivet
