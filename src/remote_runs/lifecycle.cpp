/*
 * Carries coding tool runs on remote hosts from a saved record to a final status. start, poll,
 * cancel and list work on the record and hand the run to monitor, which gives it one background
 * thread; that thread repeats refresh, where the host is asked, or the run submitted, and the
 * answer saved. A record's lock is held only around reads and writes of the file, not during calls
 * to the host, so the record is read again before the save that follows such a call. Stops travel
 * by two roads, a flag in the record and a set in memory, and merge_cancellation joins them.
 */
#include "remote_runs/lifecycle.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "brivet_versions/brivet_versions.hpp"
#include "chat_history/journal.hpp"
#include "coding_tools/checks.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "projects/projects.hpp"
#include "remote_runs/output.hpp"

namespace brivet::remote_runs {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t list_entry_limit = 10'000;
constexpr std::size_t listed_finished_limit = 50;
constexpr std::size_t stored_error_limit = 4'000;
constexpr const char* busy = "Remote run storage is busy.";
constexpr const char* history_unreadable = "Could not read remote run history.";

bool begins(std::string_view error, std::string_view code) {
    // Sentences shorter than the shortest code prefix compared here are never a code's.
    return error.size() >= 16 && error.starts_with(code);
}

std::string first(std::string_view text, std::size_t characters) {
    return std::string(utf8::first_characters(text, characters));
}

bool context_id(std::string_view id) { return !id.empty() && id.size() <= 512 && !utf8::has_control_or_invalid(id); }

bool has_metadata(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// How a failed refresh step changes the run: a lost connection keeps the run
// as it was; a stop that met a run the host never had ends it "cancelled";
// anything else leaves the outcome unknown.
void take_failure(SavedRun& run, const std::string& error) {
    // The sentence's leading code picks the case. Transport failures come before the stop cases,
    // since an unreachable host proves nothing about the run; its status stays, so the next
    // refresh tries again.
    auto& view = run.view;
    if (begins(error, "REMOTE_TRANSPORT")) {
        view.connection_error = first(error, stored_error_limit);
        view.activity = "Reconnecting to the remote workspace";
        return;
    }
    // A stop before any attempt never left this machine, so the run is simply over. After an
    // attempt, the host must first say that it has no such run.
    if ((begins(error, "REMOTE_CANCEL_REQUESTED") && !run.start_attempted) ||
        (run.cancel_requested && begins(error, "REMOTE_RUN_NOT_FOUND"))) {
        view.status = "cancelled";
        view.activity.reset();
        return;
    }
    // Failures without a code land here too, such as a revoked grant found by submit.
    view.status = "interrupted";
    view.error = first(error, stored_error_limit);
    view.activity.reset();
}

std::vector<CodingToolModel> admitted_models(const SavedRun& run) {
    if (!run.view.model) return {};
    return {{*run.view.model, *run.view.model, run.view.agent, "admitted remote run"}};
}

// Compares what the caller asked for and leaves out what the run gained since, such as status,
// output and times, so repeating a request matches its record at any stage.
bool same_request(const SavedRun& saved, const RemoteStart& request) {
    return saved.scope == request.scope && saved.directory_id == request.target.directory_id &&
           saved.view.context == request.context && saved.view.brivet_id == request.brivet_id &&
           saved.view.agent == request.agent && saved.view.model == request.model && saved.prompt == request.prompt &&
           saved.view.host == request.target.ssh_host && saved.view.path == request.target.path &&
           saved.access == request.access;
}

}  // namespace

RemoteRunServices default_services(chat_history::ChatJournal& journal, brivet_versions::Repositories& repositories) {
    RemoteRunServices services;
    services.data_dir = []() -> std::optional<fs::path> {
        auto dir = paths::data_dir();
        if (!dir) return std::nullopt;
        return *dir;
    };
    services.read_conversation = [&journal](const chat_history::ChatScope& scope, std::string_view conversation_id) {
        return chat_history::chat_history_read(journal, scope, conversation_id);
    };
    services.working_target = [data_dir = services.data_dir](const chat_history::ChatScope& scope,
                                                             std::string_view brivet_id) {
        return projects::configured_working_target_sync(projects::ProjectStore(data_dir()), scope, brivet_id);
    };
    services.current_brivet = [&repositories](const chat_history::ChatScope& scope, std::string_view brivet_id) {
        return brivet_versions::current_brivet(repositories, scope, brivet_id);
    };
    services.start_run = [](const remote_workspaces::StartRequest& request) {
        return remote_workspaces::start_run(request);
    };
    services.poll_run = [](std::string_view host, std::string_view run_id, std::uint64_t cursor) {
        return remote_workspaces::poll_run(host, run_id, cursor);
    };
    services.cancel_run = [](std::string_view host, std::string_view run_id) {
        return remote_workspaces::cancel_run(host, run_id);
    };
    return services;
}

// A stop wins over anything but a real end. An interrupted run is not among the exceptions: its
// outcome at the host is unknown, so it goes back to cancelling and the next refresh deals with
// the stop.
void merge_cancellation(SavedRun& run, bool stored_cancel_requested, bool cancelled_in_process) {
    if (stored_cancel_requested || cancelled_in_process) run.cancel_requested = true;
    if (!run.cancel_requested) return;
    const auto& status = run.view.status;
    if (status == "failed" || status == "completed" || status == "cancelled") return;
    run.view.status = "cancelling";
    run.view.activity = "Stopping the remote coding tool";
}

RemoteRuns::RemoteRuns(RemoteRunServices services) : services_(std::move(services)) {}

// A run without context passes. Otherwise the conversation must hold both messages undeleted, with
// the response written by this Brivet as an answer to the request; their order in the journal does
// not matter.
Result<void> RemoteRuns::validate_context(const chat_history::ChatScope& scope, std::string_view brivet_id,
                                          const std::optional<RemoteRunContext>& context) {
    if (!context) return {};
    bool valid = context_id(context->conversation_id) && context_id(context->source_message_id) &&
                 context_id(context->response_message_id) &&
                 (!context->task_id || (!context->task_id->empty() && context->task_id->size() <= 2'048));
    if (!valid) return fail("Invalid remote run conversation context.");
    auto messages = TRY(services_.read_conversation(scope, context->conversation_id));
    bool request = false;
    bool response = false;
    for (const auto& message : messages) {
        if (message.deleted.value_or(false)) continue;
        request = request || message.id == context->source_message_id;
        response = response || (message.id == context->response_message_id && message.sender_id == brivet_id &&
                                message.role == chat_history::MessageRole::Assistant &&
                                message.reply_to_message_id == context->source_message_id);
    }
    if (!request || !response) {
        return fail("The remote run must belong to a saved request and Brivet tool response in this conversation.");
    }
    return {};
}

// Saves a new run and leaves the sending to its monitor, so a new run is returned as starting.
// Repeating the same request with the same run id finds the saved record and starts no second run.
Result<RemoteRunView> RemoteRuns::start(const RemoteStart& request) {
    if (is_cancelled(request.run_id)) return fail("Reply stopped");
    TRY(validate_context(request.scope, request.brivet_id, request.context));
    auto path = TRY(record_path(data_dir(), request.scope, request.run_id));
    auto record_lock = TRY(locks_.lock(path));
    SavedRun run;
    {
        // Released at the end of this block, since the monitor's first refresh needs the same
        // lock.
        auto held = record_lock->lock();
        if (!held) return fail(busy);
        if (!request.target.ssh_host) return fail("No remote workspace is selected.");
        if (!utf8::is_valid(request.target.path)) return fail("Invalid remote workspace path.");
        if (has_metadata(path)) {
            run = TRY(read_record(path));
            // A run id names one request for good: reusing it for another prompt or directory
            // would return the wrong run's output.
            if (!same_request(run, request)) return fail("This remote run ID already belongs to a different request.");
        } else {
            auto created = now();
            run.view = RemoteRunView{.run_id = request.run_id,
                                     .brivet_id = request.brivet_id,
                                     .context = request.context,
                                     .host = *request.target.ssh_host,
                                     .path = request.target.path,
                                     .agent = request.agent,
                                     .model = request.model,
                                     .status = "starting",
                                     .output = "",
                                     .activity = "Starting the remote coding tool",
                                     .created_at = created,
                                     .updated_at = created};
            run.scope = request.scope;
            run.directory_id = request.target.directory_id;
            run.access = request.access;
            run.prompt = request.prompt;
            TRY(save_record(path, run));
        }
    }
    TRY(monitor(run, path));
    return run.view;
}

// Sends the run to its host after checking again what may have changed since start. A failure
// before start_run means this call sent nothing, and a stop is reported by code so that
// take_failure can tell it apart.
Result<remote_workspaces::RemoteRunPoll> RemoteRuns::submit(const fs::path& path, SavedRun& run) {
    const std::string& run_id = run.view.run_id;
    auto stopped = [&] {
        run.cancel_requested = true;
        return fail("REMOTE_CANCEL_REQUESTED: The remote run was stopped before submission.");
    };
    // The checks read other stores and may run git: they come before the
    // record's lock, which guards only the save of the attempt below.
    auto stored = TRY(read_record(path));
    if (stored.cancel_requested || is_cancelled(run_id)) return stopped();
    TRY(validate_context(run.scope, run.view.brivet_id, run.view.context));
    auto target = TRY(services_.working_target(run.scope, run.view.brivet_id));
    if (!target) return fail("Choose a remote working directory before starting this tool.");
    // Id, host and path must all equal what the run was started with; otherwise the prompt would
    // run in a directory it was not meant for.
    if (target->directory_id != run.directory_id || target->ssh_host != run.view.host ||
        !utf8::is_valid(target->path) || target->path != run.view.path) {
        return fail("The selected remote workspace changed or was revoked; this run was not submitted again.");
    }
    auto config = TRY(services_.current_brivet(run.scope, run.view.brivet_id));
    TRY(coding_tools::validate_access(config, run.view.agent, run.access));
    TRY(coding_tools::validate_request(config, run.view.agent, run.view.model, admitted_models(run)));
    {
        auto record_lock = TRY(locks_.lock(path));
        auto held = record_lock->lock();
        if (!held) return fail(busy);
        // Read again under the lock: cancel may have saved a stop while the checks above were
        // running.
        stored = TRY(read_record(path));
        if (stored.cancel_requested || is_cancelled(run_id)) return stopped();
        // Saved before sending. If the process ends between the two, the next refresh finds the
        // attempt and asks the host first, instead of running the prompt twice.
        run.start_attempted = true;
        TRY(save_record(path, run));
    }
    remote_workspaces::StartRequest request{run.view.host,  run.view.path,  run_id,
                                            run.view.agent, run.view.model, std::string(access_text(run.access)),
                                            run.prompt};
    return services_.start_run(request);
}

// One step of a run: read the record, talk to the host, save the result. A failure at the host is
// written into the run and still returns a view; only storage trouble fails the call.
Result<RemoteRunView> RemoteRuns::refresh(const fs::path& path) {
    auto record_lock = TRY(locks_.lock(path));
    SavedRun run;
    {
        // Let go before the host is asked, because submit locks the same record itself and cancel
        // must be able to save a stop meanwhile.
        auto held = record_lock->lock();
        if (!held) return fail(busy);
        run = TRY(read_record(path));
    }
    if (terminal(run.view.status)) return run.view;
    const std::string run_id = run.view.run_id;
    const std::string host = run.view.host;
    run.cancel_requested = run.cancel_requested || is_cancelled(run_id);

    Result<remote_workspaces::RemoteRunPoll> reply = fail("");
    if (run.cancel_requested && !run.start_attempted) {
        // Nothing was ever sent: there is nothing to stop at the host.
        run.view.status = "cancelled";
        run.view.activity.reset();
    } else {
        if (run.cancel_requested) {
            // Sent again at each refresh until the run ends. Should the host know no such run, the
            // cancel's own error goes to take_failure, which ends it as cancelled.
            auto cancelled = services_.cancel_run(host, run_id);
            // The cancel's own reply repeats the output from the start: the poll continues from the cursor.
            reply = cancelled ? services_.poll_run(host, run_id, run.cursor) : std::move(cancelled);
        } else if (run.remote_started) {
            reply = services_.poll_run(host, run_id, run.cursor);
        } else if (run.start_attempted) {
            // The start may or may not have reached the host: ask before sending it again.
            reply = services_.poll_run(host, run_id, run.cursor);
            if (!reply && begins(reply.error().sentence, "REMOTE_RUN_NOT_FOUND")) reply = submit(path, run);
        } else {
            reply = submit(path, run);
        }
        if (reply) {
            if (auto applied = apply_reply(run, *reply); !applied) take_failure(run, applied.error().sentence);
        } else {
            take_failure(run, reply.error().sentence);
        }
    }
    auto held = record_lock->lock();
    if (!held) return fail(busy);
    auto stored = TRY(read_record(path));
    // Only the stop flag is taken over from the stored record: nothing else changes it meanwhile.
    merge_cancellation(run, stored.cancel_requested, is_cancelled(run_id));
    run.view.updated_at = now();
    TRY(save_record(path, run));
    return run.view;
}

// Gives a run its thread unless it has one or is finished. Finished runs are still indexed, so
// indexed_scope finds them.
Result<void> RemoteRuns::monitor(const SavedRun& run, const fs::path& path) {
    {
        auto index = index_.lock();
        if (!index) return fail("Remote run index is busy.");
        (**index)[run.view.run_id] = run.scope;
    }
    if (terminal(run.view.status)) return {};
    auto monitors = monitors_.lock();
    if (!monitors) return fail("Remote monitoring is unavailable.");
    // The set keeps two threads from refreshing one record and submitting it twice.
    if ((*monitors)->contains(path)) return {};
    (*monitors)->insert(path);
    // The captured pointer keeps this object alive while the thread runs. start_thread takes
    // threads_mutex_ with monitors_ held, so code holding threads_mutex_ must not lock monitors_.
    if (!start_thread([self = shared_from_this(), path] { self->monitor_loop(path); })) {
        (*monitors)->erase(path);
        return fail("Remote monitoring is unavailable.");
    }
    return {};
}

void RemoteRuns::monitor_loop(const fs::path& path) {
    bool ended = false;
    for (;;) {
        // A reachable host is asked again a whole interval after the last
        // question went out, so a slow round trip does not delay its next
        // lines; an unreachable one is left alone a whole interval, and asked
        // again at that pace for as long as it stays away, so a host that
        // comes back is noticed within one interval.
        auto began = std::chrono::steady_clock::now();
        auto view = refresh(path);
        // A storage failure ends the monitoring but not the run: the next call that reaches
        // monitor starts a thread again.
        if (!view) {
            log::module("remote_runs")->error("Remote run monitoring stopped: {}", view.error().sentence);
            break;
        }
        if (terminal(view->status)) {
            ended = true;
            break;
        }
        auto interval = services_.refresh_interval;
        if (view->connection_error) {
            interval = services_.reconnect_interval;
            began = std::chrono::steady_clock::now();
        }
        // With an interval of 2 s, for example, a refresh that took 0.5 s is followed by a pause
        // of 1.5 s, and one that took 3 s by none. False means the object is stopping.
        if (!pause_until(began + interval)) break;
    }
    // The path must leave the set before the record is read again. A cancel of an interrupted run
    // that saved before this point may have found the path still there and started no thread; the
    // read below sees its stop. One that comes later starts its own.
    if (auto monitors = monitors_.lock()) (*monitors)->erase(path);
    if (!ended) return;
    // A stop saved between the last refresh and leaving the set would otherwise have no monitor.
    if (auto run = read_record(path); run && !terminal(run->view.status)) (void)monitor(*run, path);
}

bool RemoteRuns::is_cancelled(std::string_view run_id) {
    auto cancelled = cancelled_.lock();
    // If the set cannot be read the run counts as stopped, so that nothing is sent in doubt.
    if (!cancelled) return true;
    return (*cancelled)->contains(run_id);
}

// Remembers the stop in memory, where start and submit see it even before a record says so. An id
// that is not a valid run id is ignored without an error.
Result<void> RemoteRuns::mark_cancelled(std::string_view run_id) {
    auto cancelled = cancelled_.lock();
    if (!cancelled) return fail("Cancellation is unavailable.");
    if (valid_run_id(run_id)) (*cancelled)->insert(std::string(run_id));
    return {};
}

Result<std::optional<chat_history::ChatScope>> RemoteRuns::indexed_scope(std::string_view run_id) {
    auto index = index_.lock();
    if (!index) return fail("Remote run index is busy.");
    auto found = (*index)->find(run_id);
    if (found == (*index)->end()) return std::optional<chat_history::ChatScope>();
    return std::optional(found->second);
}

Result<std::vector<RemoteRunView>> RemoteRuns::list(const chat_history::ChatScope& scope,
                                                    std::string_view conversation_id) {
    auto directory = TRY(scope_directory(data_dir(), scope));
    if (!has_metadata(directory)) return std::vector<RemoteRunView>();
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) return fail(history_unreadable);
    std::vector<std::pair<SavedRun, fs::path>> kept;
    std::size_t examined = 0;
    for (auto it = entries; it != fs::directory_iterator() && examined < list_entry_limit; it.increment(error)) {
        if (error) return fail(history_unreadable);
        ++examined;
        const fs::path& entry = it->path();
        if (is_temporary_name(entry.filename().native())) {
            remove_if_abandoned(entry);
            continue;
        }
        if (entry.extension() != ".json") continue;
        auto run = TRY(read_record(entry));
        if (run.scope != scope || !run.view.context || run.view.context->conversation_id != conversation_id) continue;
        kept.emplace_back(std::move(run), entry);
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop on an
    // error without reaching the check inside it.
    if (error) return fail(history_unreadable);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first.view.created_at > b.first.view.created_at; });
    std::vector<RemoteRunView> views;
    std::size_t finished = 0;
    for (const auto& [run, path] : kept) {
        if (terminal(run.view.status)) {
            // Skips rather than stops, because older unfinished runs still need listing and a
            // monitor. With 60 finished runs and 2 older ones still going, 52 views come back.
            if (finished == listed_finished_limit) continue;
            ++finished;
        }
        // Listing also picks up unfinished runs left by an earlier process, which have no thread
        // yet.
        TRY(monitor(run, path));
        views.push_back(run.view);
    }
    return views;
}

Result<SavedRun> RemoteRuns::read_checked(const chat_history::ChatScope& scope, std::string_view run_id,
                                          const fs::path& path) {
    auto run = TRY(read_record(path));
    if (run.scope != scope || run.view.run_id != run_id) {
        return fail("This remote run belongs to a different workspace.");
    }
    return run;
}

// Answers from the saved record without asking the host; the monitor keeps that record current.
Result<RemoteRunView> RemoteRuns::poll(const chat_history::ChatScope& scope, std::string_view run_id) {
    auto path = TRY(record_path(data_dir(), scope, run_id));
    auto run = TRY(read_checked(scope, run_id, path));
    TRY(monitor(run, path));
    return run.view;
}

Result<RemoteRunView> RemoteRuns::cancel(const chat_history::ChatScope& scope, std::string_view run_id) {
    auto path = TRY(record_path(data_dir(), scope, run_id));
    // The run must be this scope's before anything records its stop: a refused
    // cancel must not stop someone else's run at its next refresh.
    TRY(read_checked(scope, run_id, path));
    // Comes before the lock, so that a submit still running its checks sees the stop at its last
    // one.
    TRY(mark_cancelled(run_id));
    auto record_lock = TRY(locks_.lock(path));
    SavedRun run;
    {
        auto held = record_lock->lock();
        if (!held) return fail(busy);
        run = TRY(read_checked(scope, run_id, path));
        // Interrupted leaves the outcome at the host open, so a stop is still worth sending; the
        // other final states stay as they are.
        if (!terminal(run.view.status) || run.view.status == "interrupted") {
            run.cancel_requested = true;
            run.view.status = "cancelling";
            run.view.activity = "Stopping the remote coding tool";
            run.view.updated_at = now();
            TRY(save_record(path, run));
        }
    }
    // Without a thread the monitor still sends the stop at its next refresh.
    if (run.cancel_requested && run.start_attempted) {
        (void)start_thread([self = shared_from_this(), host = run.view.host, id = run.view.run_id]() mutable {
            self->send_stop(std::move(host), std::move(id));
        });
    }
    TRY(monitor(run, path));
    return run.view;
}

void RemoteRuns::send_stop(std::string host, std::string run_id) {
    // The reply does not matter: the monitor confirms the stop by polling.
    (void)services_.cancel_run(host, run_id);
}

bool RemoteRuns::start_thread(std::function<void()> body) {
    {
        std::lock_guard lock(threads_mutex_);
        // Checked under the same lock that raises the count: stop_and_wait either counts this
        // thread or keeps it from starting.
        if (stopping_) return false;
        ++live_threads_;
    }
    auto finished = [this] {
        std::lock_guard lock(threads_mutex_);
        --live_threads_;
        threads_changed_.notify_all();
    };
    try {
        std::thread([body = std::move(body), finished] {
            body();
            finished();
        }).detach();
    } catch (...) {
        finished();
        return false;
    }
    return true;
}

// True when the deadline passed, false when stopping. Wakeups from threads that end do not cut the
// pause short, since the predicate is checked again.
bool RemoteRuns::pause_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(threads_mutex_);
    return !threads_changed_.wait_until(lock, deadline, [this] { return stopping_; });
}

// Also wakes paused monitors; a thread in a call to the host is waited for until it returns. Must
// not run on one of those threads, which would wait for itself.
void RemoteRuns::stop_and_wait() {
    std::unique_lock lock(threads_mutex_);
    stopping_ = true;
    threads_changed_.notify_all();
    threads_changed_.wait(lock, [this] { return live_threads_ == 0; });
}

std::size_t RemoteRuns::live_threads() {
    std::lock_guard lock(threads_mutex_);
    return live_threads_;
}

}  // namespace brivet::remote_runs
