#pragma once

// The single worker: takes attempts from the queue one at a time, clones the
// application's own source at a fixed revision into a fresh checkout, runs
// the confined coding agent there under the attempt's time limit, and
// records the outcome on the job with a message for the owner. Every change
// of state is saved and announced as "chief-of-staff://job".

#include <memory>

#include "agent_runs/agent_runs.hpp"

namespace brivet {
class AppHandle;
}
namespace brivet::credential_session {
class CredentialSession;
}

namespace brivet::chief_jobs {

struct ChiefJobs;

// The worker thread's body; returns when the queue is empty.
// `keys` gives the agents their vendors' saved keys.
void work(std::shared_ptr<ChiefJobs> jobs, AppHandle& app, AgentRuns& runs,
          credential_session::CredentialSession& keys);

// At exit: stops the agent of the job being worked on. The job stays
// "running" on disk and reads "interrupted" after the next launch.
void stop_on_exit(ChiefJobs& jobs);

}  // namespace brivet::chief_jobs
