#pragma once

#include <memory>

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::chief_jobs {

struct ChiefJobs;

// submit_chief_job, list_chief_jobs, control_chief_job and chief_job_diagnostics.
void register_commands(CommandTable& table, std::shared_ptr<ChiefJobs> jobs);

// The module's entry point: the commands over the queue it keeps in the state
// slot of `ChiefJobs`, and the exit step that stops the agent of the job being
// worked on.
void install(ModuleContext& context);

}  // namespace brivet::chief_jobs
