#pragma once

// The lifecycle of saved remote runs: a coding tool run in a Brivet's SSH
// working directory that outlives the application. The record on disk is the
// only truth about a run; `start` creates it, one monitor thread per
// unfinished run brings it up to date every few seconds (submitting it to the
// host first), and a stop request is recorded and sent on.
//
// The start is crash-safe through the record's flags: `startAttempted` is
// saved before the start request goes out, so a run whose start may or may
// not have reached the host is polled first and submitted again only when
// the host does not know it; the host's own start is idempotent.
//
// Everything here blocks (files, git, SSH): call it on the runtime's pool or
// a thread of its own, never on the main thread.
//
// Locks: a record's lock (`RecordLocks`), the index, the monitor set and the
// cancellation set each guard only their own state; none is held together
// with another, nor while an SSH request runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_versions/store.hpp"
#include "chat_history/journal.hpp"
#include "chat_history/records.hpp"
#include "coding_tool_access/access.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"
#include "projects/records.hpp"
#include "remote_runs/records.hpp"
#include "remote_runs/store.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::remote_runs {

// What the lifecycle needs from outside: the data directory, the stores it
// checks a run against, and the host's run operations. Tests replace any.
struct RemoteRunServices {
    // Resolved at every use, so the store follows the environment it runs in.
    std::function<std::optional<std::filesystem::path>()> data_dir;
    // The conversation's messages (`chat_history_read`).
    std::function<Result<std::vector<chat_history::LocalChatMessage>>(const chat_history::ChatScope&,
                                                                      std::string_view conversation_id)>
        read_conversation;
    // The Brivet's configured working target, without looking at the disk.
    std::function<Result<std::optional<projects::WorkingTarget>>(const chat_history::ChatScope&,
                                                                 std::string_view brivet_id)>
        working_target;
    // The Brivet's committed configuration.
    std::function<Result<Json>(const chat_history::ChatScope&, std::string_view brivet_id)> current_brivet;

    std::function<Result<remote_workspaces::RemoteRunPoll>(const remote_workspaces::StartRequest&)> start_run;
    std::function<Result<remote_workspaces::RemoteRunPoll>(std::string_view host, std::string_view run_id,
                                                           std::uint64_t cursor)>
        poll_run;
    std::function<Result<remote_workspaces::RemoteRunPoll>(std::string_view host, std::string_view run_id)> cancel_run;

    // How long after a refresh began the next one begins; while the host cannot
    // be reached, `reconnect_interval` after the failed attempt ended.
    std::chrono::milliseconds refresh_interval{2'000};
    std::chrono::milliseconds reconnect_interval{10'000};
};

// The application's data directory, conversation journals, project store,
// version store and the SSH transport.
RemoteRunServices default_services(chat_history::ChatJournal& journal, brivet_versions::Repositories& repositories);

// A coding-tool run to start on the Brivet's SSH working directory.
struct RemoteStart {
    chat_history::ChatScope scope;
    std::string brivet_id;
    projects::WorkingTarget target;  // must have an SSH host
    std::string run_id;              // "workflow-" and a UUID; names the record, the host job and the cancellation
    std::string agent;               // "codex" or "claude"
    std::optional<std::string> model;
    std::string prompt;
    CodingToolAccess access = CodingToolAccess::WorkspaceWrite;
    std::optional<RemoteRunContext> context;
};

// Folds a stop request that arrived while a refresh talked to the host into
// the refresh's copy: a run not yet completed, failed or cancelled shows
// "cancelling" again, an interrupted one too, so its stop is followed until
// the host confirms it.
void merge_cancellation(SavedRun& run, bool stored_cancel_requested, bool cancelled_in_process);

class RemoteRuns : public std::enable_shared_from_this<RemoteRuns> {
public:
    explicit RemoteRuns(RemoteRunServices services);

    // --- for the workflow agent (the only starter of remote runs) ---------------

    // No context always passes. Otherwise its ids must be short texts without
    // control characters, and the conversation must hold the request message
    // and the Brivet's assistant reply to it, neither deleted.
    Result<void> validate_context(const chat_history::ChatScope& scope, std::string_view brivet_id,
                                  const std::optional<RemoteRunContext>& context);

    // Creates the run's record ("starting") and its monitor, which submits it;
    // the same request again (any status) answers the saved view and starts
    // nothing twice. Call it once the request's own checks and its usage
    // admission have passed. Errors: "Reply stopped" when the run id was
    // cancelled in this process, the context's sentences, "Invalid remote
    // run ID.", "No remote workspace is selected.", "Invalid remote workspace
    // path.", "This remote run ID already belongs to a different request.",
    // and the store's sentences.
    Result<RemoteRunView> start(const RemoteStart& request);

    // Records a stop of a "workflow-" run id for this process (other ids are
    // ignored): a start of it is refused, and a refresh stops the run.
    Result<void> mark_cancelled(std::string_view run_id);
    // Also true when the set is unusable: better a refused start than a lost stop.
    bool is_cancelled(std::string_view run_id);

    // The scope of a run touched in this process (by a start, a list, a poll
    // or a cancel); nothing for another run id.
    Result<std::optional<chat_history::ChatScope>> indexed_scope(std::string_view run_id);

    // --- the commands' bodies ---------------------------------------------------------

    // The conversation's runs of the scope, newest first: every unfinished
    // one and the 50 newest finished ones; unfinished ones get their monitor.
    Result<std::vector<RemoteRunView>> list(const chat_history::ChatScope& scope, std::string_view conversation_id);
    // The run as its monitor last saved it; the host is not contacted.
    Result<RemoteRunView> poll(const chat_history::ChatScope& scope, std::string_view run_id);
    // Records the stop and sends it to the host on a thread of its own; the
    // view shows "cancelling", or a finished run unchanged.
    Result<RemoteRunView> cancel(const chat_history::ChatScope& scope, std::string_view run_id);

    // --- the monitor's steps, public for tests ---------------------------------------------

    // Enters the run in the index and starts the monitor of an unfinished run that has none.
    Result<void> monitor(const SavedRun& run, const std::filesystem::path& path);
    // One step of a monitor: submit, poll or stop, then save what the host said.
    Result<RemoteRunView> refresh(const std::filesystem::path& path);
    // Checks a run against its Brivet and working target again, records that
    // its start is being attempted, and sends the start: the host's first reply.
    Result<remote_workspaces::RemoteRunPoll> submit(const std::filesystem::path& path, SavedRun& run);

    // Ends every monitor at its next pause and waits for them and for stop
    // messages still in flight. For tests and benchmarks; the application
    // exits without waiting.
    void stop_and_wait();
    // Monitor and stop-message threads alive now.
    std::size_t live_threads();

private:
    std::optional<std::filesystem::path> data_dir() const { return services_.data_dir(); }
    Result<SavedRun> read_checked(const chat_history::ChatScope& scope, std::string_view run_id,
                                  const std::filesystem::path& path);
    void monitor_loop(const std::filesystem::path& path);
    void send_stop(std::string host, std::string run_id);
    bool start_thread(std::function<void()> body);
    // Waits until the deadline unless stopping; false when stopping.
    bool pause_until(std::chrono::steady_clock::time_point deadline);

    RemoteRunServices services_;
    RecordLocks locks_;
    BreakableMutex<std::map<std::string, chat_history::ChatScope, std::less<>>> index_;
    BreakableMutex<std::set<std::filesystem::path>> monitors_;
    BreakableMutex<std::set<std::string, std::less<>>> cancelled_;

    std::mutex threads_mutex_;
    std::condition_variable threads_changed_;
    std::size_t live_threads_ = 0;
    bool stopping_ = false;
};

}  // namespace brivet::remote_runs
