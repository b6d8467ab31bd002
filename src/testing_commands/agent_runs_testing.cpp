#include <chrono>

#include "agent_runs/runner.hpp"
#include "app/command_table.hpp"
#include "app/registries.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {

// Job runs have no command of their own yet: this starts one with a time
// limit short enough for a test to watch it being enforced.
void register_agent_run_testing_commands(CommandTable& table) {
    table.sync("test_supervised_run", {"runId", "argv", "timeLimitMs"},
               [](const Args& args, CommandContext& context) -> Result<Json> {
                   auto run_id = args.string("runId");
                   if (!run_id) return std::unexpected(run_id.error());
                   auto argv = args.value("argv");
                   if (!argv) return std::unexpected(argv.error());
                   auto limit = args.read("timeLimitMs", json::read_u64);
                   if (!limit) return std::unexpected(limit.error());
                   process::Command command;
                   if (!argv->is_array()) return fail("argv must be an array of strings");
                   for (const auto& word : *argv) {
                       if (!word.is_string()) return fail("argv must be an array of strings");
                       command.argv.push_back(word.get<std::string>());
                   }
                   agent_runs::RunTracking tracking;
                   tracking.supervised.emplace();
                   tracking.supervised->time_limit = std::chrono::milliseconds(*limit);
                   auto started = agent_runs::spawn_streaming(context.app, context.registries.agent_runs,
                                                              std::move(command), std::nullopt, std::move(tracking),
                                                              *run_id, "Workspace Code");
                   if (!started) return std::unexpected(started.error());
                   return Json(*started);
               });
}

}  // namespace brivet
