/*
 * Works through the queued coding attempts one at a time, from a fresh clone of the repository to
 * a recorded result. work() takes an entry, an Attempt carries it through checkout, launch and
 * judgement, and record() writes the resulting Outcome to the job file. The queue lock is held for
 * each read and save of that file and across the launch, but not during the clone or the wait for
 * the agent. A cancel made in those gaps shows as a Cancelling status, which run() looks for
 * before the clone and before the launch, and which record() settles at the end.
 */
#include "chief_jobs/worker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <system_error>

#include "agent_runs/runner.hpp"
#include "agent_runs/workspace_paths.hpp"
#include "chief_jobs/attempt_process.hpp"
#include "chief_jobs/checks.hpp"
#include "chief_jobs/diagnostics.hpp"
#include "chief_jobs/launch_profiles.hpp"
#include "chief_jobs/queue.hpp"
#include "chief_jobs/store.hpp"
#include "common/lower_case.hpp"
#include "common/utf8.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

#include <spdlog/spdlog.h>

namespace brivet::chief_jobs {
namespace {

// The cut at this size may fall inside a multi-byte character, which is why finish() decodes the
// report with utf8::lossy.
constexpr std::size_t codex_result_cap = 4096;
constexpr std::string_view queue_unavailable = "Workspace Code queue is unavailable.";

// How an attempt ended before it is recorded: a failure (recorded as
// "failed"), or a status the worker decided.
struct Outcome {
    // When empty, record() writes Failed. A stored status of Cancelling overrides either kind of
    // outcome there.
    std::optional<Status> decided;
    std::string message;
};

Outcome failure(std::string message) { return {std::nullopt, std::move(message)}; }
Outcome decided(Status status, std::string message) { return {status, std::move(message)}; }

// Ends the attempt with the failure's sentence, as every step does.
#define ATTEMPT_TRY(...)                                                        \
    ({                                                                          \
        auto&& attempt_outcome = (__VA_ARGS__);                                 \
        if (!attempt_outcome) return failure(attempt_outcome.error().sentence); \
        std::move(attempt_outcome).value();                                     \
    })

std::string trimmed(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Leading spaces stay, unlike in trimmed(): the text is a path printed by git, and a path may
// begin with one.
std::string without_trailing_space(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

bool is_commit_id(std::string_view text) {
    // These are the hex lengths of Git's SHA-1 and SHA-256 object ids, so abbreviated ids and ref
    // names are refused. Upper-case digits pass, hence the lower-casing before finish() compares
    // ids.
    if (text.size() != 40 && text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Provider keys may sit in the command's environment: wiped on every way out.
struct WipedOnExit {
    process::Command& command;
    ~WipedOnExit() { model_setup::wipe_environment(command); }
};

// Saves, cutting the result's end when the job would no longer fit the
// file's read cap: the beginning says what happened.
Result<void> save_fitted(const std::filesystem::path& path, Job& job) {
    // With a text of 131172 bytes and a result of 500, the excess is 103 and 397 bytes are kept;
    // the three-byte ellipsis makes 400, which is 100 fewer. JSON escapes can upset this sum, so
    // the text is measured again each round. The bound ends the loop when the rest of the job
    // alone is too long, and save() then refuses it.
    for (int round = 0; round < 8; ++round) {
        auto text = stored_text(job);
        if (!text || text->size() <= job_file_cap || !job.result || job.result->empty()) break;
        std::size_t excess = text->size() - job_file_cap + 3;  // room for the ellipsis
        std::size_t keep = job.result->size() > excess ? job.result->size() - excess : 0;
        while (keep > 0 && (static_cast<unsigned char>((*job.result)[keep]) & 0xC0) == 0x80) --keep;
        // The step back above moved the cut to the start of a character, so the shortened result
        // stays valid UTF-8.
        job.result->resize(keep);
        *job.result += "…";
    }
    return save(path, job);
}

struct Launch {
    // Becomes ready when the runner reports the end of the agent; run() waits on it without the
    // queue lock.
    std::future<agent_runs::AgentDone> done;
    UniqueFd claude_result;  // the worker's own handle on Claude's result file
};

// Serves for one call of run(). The private steps depend on its order: start() loads job_, and
// job_.base must be set before prepare_checkout() and finish(), which dereference it unchecked.
class Attempt {
public:
    Attempt(ChiefJobs& jobs, AppHandle& app, AgentRuns& runs, credential_session::CredentialSession& keys,
            QueuedAttempt entry)
        : jobs_(jobs),
          app_(app),
          runs_(runs),
          keys_(keys),
          entry_(std::move(entry)),
          paths_(attempt_paths(entry_.path, entry_.attempt)) {}

    Outcome run();

private:
    // Takes the queued attempt: nothing to go on with, or how it ended already.
    std::optional<Outcome> start();
    Result<std::filesystem::path> source_repository();
    Result<std::string> base_revision(const std::filesystem::path& source);
    std::optional<Outcome> prepare_checkout(const std::filesystem::path& source);
    Outcome finish(agent_runs::AgentDone done, Launch& launch);
    std::string with_diagnostics(std::string message);

    ChiefJobs& jobs_;
    AppHandle& app_;
    AgentRuns& runs_;
    credential_session::CredentialSession& keys_;
    // Must stay declared before paths_, which the constructor computes from it: members are
    // initialised in declaration order.
    QueuedAttempt entry_;
    AttemptPaths paths_;
    // Commands may change the file while this copy is in use, so run() reads the file again under
    // the lock before it relies on the status.
    Job job_;  // the worker's copy, from the start of the attempt
};

// Returns nothing when the attempt may go on. The lock covers both the read and the save, so no
// cancel can slip in between Queued and Running.
std::optional<Outcome> Attempt::start() {
    auto queue = jobs_.queue.lock();
    if (!queue) return failure(std::string(queue_unavailable));
    auto stored = ATTEMPT_TRY(read(entry_.path));
    if (!stored) return failure("The job was removed.");
    job_ = std::move(*stored);
    // An entry can outlive its attempt: one queued for attempt 1 must not run once the file says
    // attempt 2, nor when the job has left Queued.
    if (job_.attempt != entry_.attempt || job_.status != Status::Queued) {
        return decided(Status::Cancelled, "Cancelled before start.");
    }
    job_.status = Status::Running;
    ATTEMPT_TRY(save(entry_.path, job_));
    notify(app_, job_);
    return std::nullopt;
}

Result<std::filesystem::path> Attempt::source_repository() {
    auto desktop = TRY(workspace_paths::desktop(workspace_paths::LocationInputs::current()));
    std::error_code error;
    // Links are resolved first because the comparison with git's answer below is one of path text,
    // not of file identity.
    auto canonical = std::filesystem::canonical(desktop, error);
    if (error) return fail("The Brivet desktop repository is unavailable.");
    auto top = TRY(git(canonical, {"rev-parse", "--show-toplevel"}));
    // Inside a larger repository the clone would carry everything around it.
    if (std::filesystem::path(without_trailing_space(top)).compare(canonical) != 0) {
        return fail("Workspace Code requires a dedicated Brivet desktop repository.");
    }
    return canonical;
}

Result<std::string> Attempt::base_revision(const std::filesystem::path& source) {
    std::string base;
    if (job_.base) {
        // Every retry starts from the revision of the first attempt.
        base = *job_.base;
    } else {
        // The suffix makes git resolve HEAD to a commit, and --verify makes it fail when there is
        // none, as in a repository without commits.
        base = trimmed(TRY(git(source, {"rev-parse", "--verify", "HEAD^{commit}"})));
    }
    // Checks the saved revision as well as the fresh one. A value of hex digits alone also cannot
    // be taken for an option by the later git checkout.
    if (!is_commit_id(base)) return fail("Invalid saved checkout revision.");
    return base;
}

std::optional<Outcome> Attempt::prepare_checkout(const std::filesystem::path& source) {
    std::error_code error;
    // Only the parent is made here; the checkout itself is left to git clone, which refuses a
    // target that exists and is not empty.
    std::filesystem::create_directories(paths_.job_directory, error);
    if (error) return failure("Could not create the job checkout directory.");
    if (!utf8::is_valid(paths_.checkout.native())) return failure("Invalid checkout path.");
    if (!utf8::is_valid(source.native())) return failure("Invalid repository path.");
    // With --no-local git copies the objects instead of hard-linking them to the source's. Nothing
    // is checked out yet, since the clone's HEAD may differ from the saved base. Uncommitted
    // changes in the source do not come along.
    auto cloned =
        git(source, {"clone", "--no-local", "--no-checkout", "--", source.native(), paths_.checkout.native()});
    if (!cloned) return failure(cloned.error().sentence);
    // The checkout keeps no way back to the source.
    if (auto removed = git(paths_.checkout, {"remote", "remove", "origin"}); !removed) {
        return failure(removed.error().sentence);
    }
    // HEAD now names the base commit directly, which is what finish() compares against.
    if (auto checked_out = git(paths_.checkout, {"checkout", "--detach", *job_.base}); !checked_out) {
        return failure(checked_out.error().sentence);
    }
    return std::nullopt;
}

std::string Attempt::with_diagnostics(std::string message) {
    auto tail = diagnostics(entry_.path, job_);
    if (!tail || !*tail) return message;
    const std::string& text = (*tail)->text;
    if (text.find("fs sandbox helper failed") != std::string::npos) {
        message += "\n\nCodex could not start its filesystem sandbox helper.";
    }
    // The message gets the path of the log, not its text.
    if (!text.empty()) message += "\n\nLocal runner diagnostics\n\n    " + paths_.error_log.native();
    return message;
}

Outcome Attempt::finish(agent_runs::AgentDone done, Launch& launch) {
    // The option hides edits inside submodules, while a submodule moved to another commit still
    // counts as a change.
    auto status = ATTEMPT_TRY(git(paths_.checkout, {"status", "--porcelain", "--ignore-submodules=dirty"}));
    auto head = ATTEMPT_TRY(git(paths_.checkout, {"rev-parse", "HEAD"}));
    // Both tests are needed: an agent that commits its work leaves the status empty but moves
    // HEAD, and one that only edits files does the reverse.
    bool changed = !status.empty() || utf8::to_lower(trimmed(head)) != utf8::to_lower(*job_.base);

    std::string report;
    // Only the Claude branch can clear this. A missing or unreadable Codex result file just leaves
    // the report empty.
    bool successful = true;
    if (job_.agent == CodingAgent::Claude) {
        // Read through the handle opened before launch, so a file put at that name since then is
        // not what gets read.
        auto terminal = claude_terminal_result(launch.claude_result.get());
        if (terminal) {
            report = std::move(terminal->text);
            successful = terminal->success;
        } else {
            report = terminal.error().sentence;
            successful = false;
        }
    } else if (auto file = files::open_no_follow(paths_.codex_result, O_RDONLY | O_NONBLOCK | O_NOCTTY)) {
        // The agent could leave anything at the name: a FIFO opened without
        // O_NONBLOCK would hold the worker until someone writes to it.
        struct stat info {};
        if (::fstat(file->get(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (auto bytes = files::read_up_to(file->get(), codex_result_cap, codex_result_cap))
                report = utf8::lossy(*bytes);
        }
    }

    // The code is optional, and an absent one compares unequal to 0, so it counts as an unclean
    // exit and is reported as "unknown".
    const bool exited_cleanly = done.code == 0;
    const auto& stopped = done.stopped_by;
    Outcome outcome;
    bool with_log = false;
    // The order of the branches matters. Changes with exit 0 and success are Finished even if the
    // run was stopped, with the stop text as message. Exit 0, no changes and a Codex agent falls
    // through to "without producing a patch"; exit 2 with no stop text reaches the last branch and
    // adds the diagnostics.
    if (exited_cleanly && changed && successful) {
        outcome = decided(Status::Finished, stopped.value_or("Workspace Code produced changes for review."));
    } else if (exited_cleanly && changed) {
        outcome = decided(Status::Failed, stopped.value_or("Claude did not report successful completion."));
    } else if (stopped) {
        outcome = decided(Status::Failed, *stopped);
        with_log = !exited_cleanly;
    } else if (exited_cleanly && !successful) {
        outcome = decided(Status::Failed, "Claude did not report successful completion.");
    } else if (exited_cleanly) {
        outcome = decided(Status::Failed, "Workspace Code exited without producing a patch.");
    } else {
        outcome = decided(Status::Failed, "Workspace Code did not finish successfully (exit " +
                                              (done.code ? std::to_string(*done.code) : std::string("unknown")) + ").");
        with_log = true;
    }
    if (with_log) outcome.message = with_diagnostics(std::move(outcome.message));
    // The report goes last, so that a cut by save_fitted() takes it before the sentence that says
    // how the attempt ended.
    if (auto text = trimmed(report); !text.empty()) outcome.message += "\n\nRunner report\n\n" + text;
    return outcome;
}

Outcome Attempt::run() {
    if (auto ended = start()) return std::move(*ended);

    auto request = ATTEMPT_TRY(owner_message(jobs_.journal, job_.scope, job_.conversation_id, job_.source_id));

    const std::string agent_name(to_string(job_.agent));
    auto found = find_binary(agent_name);
    if (!found) return failure("Install and sign in to " + agent_name + " on this desktop to run Workspace Code.");
    std::error_code error;
    // A canonical path is absolute, so it keeps its meaning when the command runs with the
    // checkout as its working directory.
    auto program = std::filesystem::canonical(*found, error);
    if (error) return failure("Could not resolve the coding executable.");

    auto source = ATTEMPT_TRY(source_repository());
    auto base = ATTEMPT_TRY(base_revision(source));

    {
        auto queue = jobs_.queue.lock();
        if (!queue) return failure(std::string(queue_unavailable));
        auto stored = ATTEMPT_TRY(read(entry_.path));
        if (stored && stored->status == Status::Cancelling) {
            return decided(Status::Cancelled, "Cancelled before checkout preparation.");
        }
        // Saved before the clone starts, so a retry finds the same base even if this attempt fails
        // in the steps that follow.
        job_.base = base;
        job_.checkout = paths_.checkout;
        // Also puts the file back if it had gone.
        ATTEMPT_TRY(save(entry_.path, job_));
    }

    if (auto failed = prepare_checkout(source)) return std::move(*failed);

    Launch launch;
    const auto& result_path = paths_.result_file(job_.agent);
    UniqueFd runner_result;
    if (job_.agent == CodingAgent::Claude) {
        launch.claude_result = ATTEMPT_TRY(private_job_file(result_path));
        // The runner gets its own descriptor and the worker keeps one to read from after the exit.
        // Both share one open file, including its offset.
        int copy = ::fcntl(launch.claude_result.get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return failure("Could not capture the Claude result.");
        runner_result = UniqueFd(copy);
    }

    process::Command command;
    // Declared after the command, so it is destroyed first, while the command still exists, and
    // before any key is added, so the early returns below are covered too.
    WipedOnExit wiped{command};
    command.argv.push_back(program.native());
    command.cwd = paths_.checkout;
    if (job_.agent == CodingAgent::Claude) {
        auto home = paths::home();
        if (!home) return failure("The home directory is unavailable for Claude isolation.");
        ATTEMPT_TRY(claude_worker_profile(command, paths_.checkout, *home));
        if (job_.model) command.argv.insert(command.argv.end(), {"--model", *job_.model});
    } else {
        ATTEMPT_TRY(codex_worker_arguments(command, result_path, job_.model));
    }
    ATTEMPT_TRY(model_setup::apply_provider_keys(keys_, command, agent_name));
    auto prompt = ATTEMPT_TRY(worker_prompt(request.body, job_));

    {
        auto queue = jobs_.queue.lock();
        if (!queue) return failure(std::string(queue_unavailable));
        agent_runs::RunTracking tracking;
        tracking.supervised.emplace();
        // The future has to be taken before tracking is moved into the launch, as the promise goes
        // with it.
        launch.done = tracking.supervised->done.get_future();
        auto stored = ATTEMPT_TRY(read(entry_.path));
        if (!stored) return failure("The job was removed.");
        if (stored->status == Status::Cancelling) {
            return decided(Status::Cancelled, "Cancelled during checkout preparation.");
        }
        // Fails if this attempt's log already exists, so one attempt number cannot launch twice
        // over the same output.
        tracking.supervised->stderr_log = ATTEMPT_TRY(private_job_file(paths_.error_log));
        tracking.supervised->result_file = std::move(runner_result);
        tracking.supervised->time_limit = attempt_time_limit();
        tracking.repository = paths_.checkout;
        tracking.dirty_paths = checkout_dirty_paths;
        const auto attempt_run = run_id(job_);
        ATTEMPT_TRY(agent_runs::spawn_streaming(app_, runs_, std::move(command), std::move(prompt), std::move(tracking),
                                                attempt_run, "Workspace Code"));
        // Held until the run is registered: a cancel finds either the job
        // cancelling before launch or the process by its run id.
        if (auto recorded = record_attempt_process(runs_, attempt_run, paths_.process_record); !recorded) {
            // The agent is already running by now, so a failed record is logged and the attempt
            // goes on.
            log::module("chief_jobs")
                ->warn("Could not record the process of {}: {}", attempt_run, recorded.error().sentence);
        }
    }

    agent_runs::AgentDone done;
    try {
        // Waits with the queue lock released; otherwise no command could take it to cancel the job
        // while the agent runs.
        done = launch.done.get();
    } catch (const std::future_error&) {
        // Reached when the promise was destroyed without a value, which get() reports as a broken
        // promise.
        return failure("Workspace Code stopped without reporting a result.");
    }
    return finish(std::move(done), launch);
}

// Reads the file afresh instead of using the attempt's copy, so a status changed in the meantime
// is respected.
void record(ChiefJobs& jobs, AppHandle& app, const QueuedAttempt& entry, Outcome outcome) {
    auto queue = jobs.queue.lock();
    if (!queue) return;
    // Runs under the same lock as the save, so reconcile() cannot find a job that is still active
    // in its file but no longer held by the worker before its result is written.
    auto clear_active = [&] { (*queue)->active.reset(); };
    auto stored = read(entry.path);
    // The outcome is dropped when the file no longer stands for this attempt, for example when
    // attempt 1 ends after the file has moved on to attempt 2.
    if (!stored || !*stored || (*stored)->attempt != entry.attempt || !is_active((*stored)->status)) {
        clear_active();
        return;
    }
    Job job = std::move(**stored);
    // A cancel wins even over an attempt that finished; its message is still kept as the result.
    if (job.status == Status::Cancelling) {
        job.status = Status::Cancelled;
    } else {
        job.status = outcome.decided.value_or(Status::Failed);
    }
    job.result = std::move(outcome.message);
    if (auto saved = save_fitted(entry.path, job); saved) {
        notify(app, job);
    } else {
        log::module("chief_jobs")->warn("Could not save Workspace Code job {}: {}", job.id, saved.error().sentence);
    }
    clear_active();
}

}  // namespace

void work(std::shared_ptr<ChiefJobs> jobs, AppHandle& app, AgentRuns& runs,
          credential_session::CredentialSession& keys) {
    while (true) {
        QueuedAttempt entry;
        {
            auto queue = jobs->queue.lock();
            if (!queue) return;
            // The empty check and the clearing of worker_running share one lock, so an entry is
            // either seen here or queued after the flag is down, when enqueue() starts a new
            // worker.
            if ((*queue)->pending.empty()) {
                (*queue)->active.reset();
                (*queue)->worker_running = false;
                return;
            }
            entry = std::move((*queue)->pending.front());
            (*queue)->pending.pop_front();
            (*queue)->active = entry.path;
        }
        // The attempt works on a copy of the entry, since record() needs the path and number
        // afterwards. The active path stays set until then.
        Outcome outcome = Attempt(*jobs, app, runs, keys, entry).run();
        record(*jobs, app, entry, std::move(outcome));
    }
}

// Cancels the run of the active job by the same run id the launch used. Holding the queue lock
// keeps the worker from launching an agent meanwhile. The job file is left as it is.
void stop_on_exit(ChiefJobs& jobs) {
    auto queue = jobs.queue.lock();
    if (!queue || !(*queue)->active || !(*queue)->runs) return;
    auto stored = read(*(*queue)->active);
    if (!stored || !*stored) return;
    (void)agent_runs::cancel_local_agent(*(*queue)->runs, run_id(**stored));
}

}  // namespace brivet::chief_jobs
