#pragma once

// The job queue: the attempts waiting for the single worker, the job it is
// working on, and the lock that serialises every writer of a job file (the
// commands and the worker). It lives only in memory; jobs left active by an
// earlier run of the application are reconciled when they are next read.
//
// Lock order: the job queue lock first, then the local run registry's lock,
// the conversation journal's, a usage ledger's and the Brivet repositories'.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include "agent_runs/agent_runs.hpp"
#include "chat_history/journal.hpp"
#include "chief_jobs/job.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet {
class AppHandle;
}
namespace brivet::credential_session {
class CredentialSession;
}

namespace brivet::chief_jobs {

inline constexpr std::size_t queue_limit = 32;

// One attempt of one job, standing only for that attempt.
struct QueuedAttempt {
    std::filesystem::path path;
    std::uint32_t attempt = 0;
};

struct JobQueue {
    std::deque<QueuedAttempt> pending;
    std::optional<std::filesystem::path> active;  // the job the worker is on
    bool worker_running = false;
    // Where the worker reports and runs its agents; set when it is first
    // started, for the exit step.
    AppHandle* app = nullptr;
    AgentRuns* runs = nullptr;
};

// The module's state, created when the module is installed. `journal` is
// where owner requests are read; it outlives the jobs.
struct ChiefJobs : std::enable_shared_from_this<ChiefJobs> {
    explicit ChiefJobs(chat_history::ChatJournal& journal) : journal(journal) {}

    chat_history::ChatJournal& journal;
    BreakableMutex<JobQueue> queue;
};

// How long one attempt's agent may run: 30 minutes, shorter only where a
// test build asks for it.
std::chrono::milliseconds attempt_time_limit();
void set_attempt_time_limit(std::chrono::milliseconds limit);

// Saves the job and queues its current attempt, starting the worker when
// none runs. `queue` is the locked queue of `jobs`.
Result<void> enqueue(const std::shared_ptr<ChiefJobs>& jobs, JobQueue& queue, AppHandle& app, AgentRuns& runs,
                     credential_session::CredentialSession& keys, const std::filesystem::path& path, const Job& job);

// Marks an active job that neither the worker nor the queue holds (left by
// an earlier run of the application) interrupted, after ending the agent
// that attempt left running when it is provably still that agent.
Result<void> reconcile(const JobQueue& queue, const std::filesystem::path& path, Job& job);

// "chief-of-staff://job" with the job's interface form; failures are ignored.
void notify(AppHandle& app, const Job& job);

}  // namespace brivet::chief_jobs
