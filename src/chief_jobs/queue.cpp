#include "chief_jobs/queue.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "chief_jobs/attempt_process.hpp"
#include "chief_jobs/store.hpp"
#include "chief_jobs/worker.hpp"
#include "common/json.hpp"
#include "ipc/app_handle.hpp"

namespace brivet::chief_jobs {
namespace {

constexpr std::chrono::milliseconds standard_time_limit = std::chrono::seconds(1800);
std::atomic<std::int64_t> time_limit_ms{standard_time_limit.count()};

// Component by component: "a//b", "a/./b" and "a/b" are one path.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path) {
        if (part == "." && !parts.empty()) continue;
        if (part.empty()) continue;  // a trailing separator
        parts.push_back(part);
    }
    return parts;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

}  // namespace

std::chrono::milliseconds attempt_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }

void set_attempt_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

Result<void> enqueue(const std::shared_ptr<ChiefJobs>& jobs, JobQueue& queue, AppHandle& app, AgentRuns& runs,
                     credential_session::CredentialSession& keys, const std::filesystem::path& path, const Job& job) {
    if (queue.pending.size() >= queue_limit) {
        return fail("The Workspace Code queue is full. Try again after a job finishes.");
    }
    TRY(save(path, job));
    queue.pending.push_back({path, job.attempt});
    queue.app = &app;
    queue.runs = &runs;
    if (!queue.worker_running) {
        try {
            std::thread(work, jobs, std::ref(app), std::ref(runs), std::ref(keys)).detach();
            queue.worker_running = true;
        } catch (const std::system_error&) {
            // Without a worker the entry would wait for ever; the saved job
            // reads "interrupted" at the next listing and can be retried.
            queue.pending.pop_back();
            return fail("Could not start the Workspace Code worker.");
        }
    }
    return {};
}

Result<void> reconcile(const JobQueue& queue, const std::filesystem::path& path, Job& job) {
    if (!is_active(job.status)) return {};
    if (queue.active && same_path(*queue.active, path)) return {};
    bool waiting = std::any_of(queue.pending.begin(), queue.pending.end(), [&](const QueuedAttempt& entry) {
        return same_path(entry.path, path) && entry.attempt == job.attempt;
    });
    if (waiting) return {};
    // The attempt's agent may have outlived the application that started it,
    // still editing its checkout: it must not go on beside a retry.
    if (job.status != Status::Queued) {
        if (auto process = read_attempt_process(attempt_paths(path, job.attempt).process_record)) {
            end_attempt_process(*process);
        }
    }
    job.status = Status::Interrupted;
    job.result = "Brivet restarted before this attempt recorded a result. Review any saved checkout before retrying.";
    return save(path, job);
}

void notify(AppHandle& app, const Job& job) {
    auto payload = job_json(job);
    if (payload) app.emit("chief-of-staff://job", *payload);
}

}  // namespace brivet::chief_jobs
