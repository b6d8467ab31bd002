#pragma once

// The saved remote runs module as the rest of the program uses it.
//
// `install()` keeps the process's one set of remote runs (the record locks,
// the index of touched runs, the live monitors and the run ids stopped in
// this process) in the state slot of `RemoteRuns`: the commands below serve
// it, `cancel_agent` stops runs through it, and the workflow agent starts runs
// with its `start` (see lifecycle.hpp). Nothing of it persists.

#include "remote_runs/lifecycle.hpp"

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::remote_runs {

// remote_runs_list, remote_run_poll and remote_run_cancel over `runs`.
void register_commands(CommandTable& table, std::shared_ptr<RemoteRuns> runs);

// The module's entry point: fills the slot and registers the commands over it.
void install(ModuleContext& context);

}  // namespace brivet::remote_runs
