// The job store: where jobs lie, reading through the cap, atomic saves,
// private output files, and the reconciliation of jobs an earlier run of the
// application left active.

#include "chief_jobs/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "chat_history/fixtures.hpp"
#include "chief_jobs/attempt_process.hpp"
#include "chief_jobs/queue.hpp"
#include "platform/process.hpp"
#include "support/dead_process.hpp"
#include "support/fifo.hpp"
#include "support/files.hpp"
#include "support/process_end.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chief_jobs {
namespace {

using ::brivet::testing::read_file;
using ::brivet::testing::test_scope;
using ::brivet::testing::write_file;
namespace fs = std::filesystem;

// Each test gets its own temporary home, and the store's directories are derived beneath it.
// Nothing exists there until a test or the store creates it.
class ChiefJobStore : public ::testing::Test {
protected:
    Job job(Status status = Status::Queued, std::uint32_t attempt = 1) {
        Job made;
        // The id comes from the same message whatever the status or attempt, so all jobs made here
        // belong at the path file() returns.
        made.id = job_id_for("message-1");
        made.scope = test_scope();
        made.conversation_id = "conversation-1";
        made.source_id = "message-1";
        made.chief_id = "brivet-chief";
        made.context = "[]";
        made.status = status;
        made.attempt = attempt;
        return made;
    }
    fs::path folder() { return directory(test_scope(), "conversation-1").value(); }
    fs::path file() { return path(folder(), job().id).value(); }

    ::brivet::testing::TempHome home;
};

unsigned mode_of(const fs::path& path) {
    // The structure starts zeroed, so a failed lstat yields mode 0, which matches none of the
    // expected modes. A link is not followed, so its target cannot pass for the file.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, hence the sorting. Names starting with a dot are
    // included, so a temporary file left behind would show up.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ChiefJobStore, LaysJobsOutByScopeAndConversationHash) {
    // The scope is hashed as JSON text with its keys in this order. Changing the order or the
    // spacing would move existing jobs to directories the store no longer looks in.
    auto scope_hash =
        digest(R"({"workspaceId":"workspace 1","userId":"user-1","apiOrigin":"https://api.example.test/v1"})");
    EXPECT_EQ(folder(), home / "data/app.brivet.desktop/chief-jobs" / scope_hash / digest("conversation-1"));
    EXPECT_EQ(file(), folder() / (job().id + ".json"));
    // Hashed exactly as given: a leading space names another directory.
    EXPECT_EQ(directory(test_scope(), " conversation-1").value().filename(), digest(" conversation-1"));
    // 256 characters are accepted and 257, below, are refused.
    EXPECT_TRUE(directory(test_scope(), std::string(256, 'c')));

    struct Case {
        ChatScope scope;
        std::string conversation;
        std::string sentence;
    };
    // A blank conversation is refused although a leading space before other text is kept and
    // hashed. The scope is stricter: the trailing space in "u " is enough to refuse it.
    for (const auto& c : std::initializer_list<Case>{
             {test_scope(), "   ", "Invalid job conversation."},
             {test_scope(), "", "Invalid job conversation."},
             {test_scope(), std::string(257, 'c'), "Invalid job conversation."},
             {{"", "u", "o"}, "c", "Local chat storage: invalid workspace/user/origin scope"},
             {{"w", "u ", "o"}, "c", "Local chat storage: invalid workspace/user/origin scope"},
             {{"w", "u", std::string(2049, 'o')}, "c", "Local chat storage: invalid workspace/user/origin scope"},
         }) {
        SCOPED_TRACE(c.conversation.substr(0, 8));
        EXPECT_EQ(directory(c.scope, c.conversation).error().sentence, c.sentence);
    }
    // The id becomes a file name, so wrong lengths (19 and 21), capitals and anything with path
    // separators are refused before a path is built.
    for (std::string_view id :
         {"0123456789abcdef012", "0123456789abcdef01234", "0123456789ABCDEF0123", "../etc/passwd"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(path(folder(), id).error().sentence, "Invalid Workspace Code job ID.");
    }
}

TEST_F(ChiefJobStore, SavesWholePrivateFilesThatReadBack) {
    // A file that does not exist is a successful read holding no job, not an error.
    EXPECT_EQ(read(file()).value(), std::nullopt);
    Job saved = job();
    ASSERT_TRUE(save(file(), saved));
    EXPECT_EQ(read(file()).value(), saved);
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_EQ(mode_of(folder()), 0700u);
    saved.status = Status::Running;
    // Saving again replaces the earlier file. That the folder then lists one name shows no
    // temporary file stays behind.
    ASSERT_TRUE(save(file(), saved));
    EXPECT_EQ(read(file()).value()->status, Status::Running);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{saved.id + ".json"});
    // The stored text ends with its closing brace, with no line break after it.
    EXPECT_EQ(read_file(file()).back(), '}');
}

TEST_F(ChiefJobStore, ReadsThroughTheCap) {
    Job sized = job();
    sized.context = "";
    // The job is measured with an empty context and the difference filled up. The letter c needs
    // no escaping, so each one adds exactly one byte and the text lands on the cap.
    sized.context.assign(job_file_cap - stored_text(sized).value().size(), 'c');
    auto text = stored_text(sized).value();
    ASSERT_EQ(text.size(), job_file_cap);
    write_file(file(), text);
    EXPECT_EQ(read(file()).value(), sized);
    // One byte past the cap makes the file unreadable, though its content is otherwise a valid
    // job.
    sized.context += 'c';
    write_file(file(), stored_text(sized).value());
    EXPECT_EQ(read(file()).error().sentence, "Could not decode the saved job.");

    text = stored_text(job()).value();

    // The final brace is taken off and an unknown member added at the outer level, beside job and
    // context; it must not prevent reading.
    write_file(file(), text.substr(0, text.size() - 1) + R"(,"note":"kept by a later version"})");
    EXPECT_TRUE(read(file()).value());
    // Everything from the context on is cut and the object closed again. This is valid JSON, so
    // the missing member is what causes the error.
    write_file(file(), text.substr(0, text.find(R"(,"context")")) + "}");
    EXPECT_EQ(read(file()).error().sentence, "Could not decode the saved job.");
}

TEST_F(ChiefJobStore, AFileHoldingAnotherJobThanItsNameIsRefused) {
    // The content is a valid job for message-2 under the name belonging to message-1. Accepting it
    // would let later saves to this path overwrite one job with another's record.
    Job other = job();
    other.id = job_id_for("message-2");
    write_file(file(), stored_text(other).value());
    EXPECT_EQ(read(file()).error().sentence, "Could not decode the saved job.");
}

TEST_F(ChiefJobStore, AFifoAtAJobsNameIsRefusedAtOnce) {
    fs::create_directories(folder());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    // A plain open for reading would wait until some writer came along, so one stray FIFO could
    // hang the caller. The helper checks that the read comes back without such a wait.
    EXPECT_TRUE(::brivet::testing::returns_at_once_beside_fifo(
        file(), O_WRONLY, [&] { EXPECT_EQ(read(file()).error().sentence, "Could not decode the saved job."); }));
}

TEST_F(ChiefJobStore, NeverWritesAJobItsCapWouldCut) {
    Job saved = job();
    ASSERT_TRUE(save(file(), saved));
    Job huge = saved;
    // Control characters take six bytes each once escaped.
    huge.context = std::string(30000, '\x01');
    // The 30000 characters grow to 180000 bytes, so the limit has to be applied to the encoded
    // text and not to the context's length.
    EXPECT_EQ(save(file(), huge).error().sentence, "Could not encode the job.");
    // The refusal comes before anything is replaced: the earlier job still reads back and no
    // partial file remains.
    EXPECT_EQ(read(file()).value(), saved);
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{saved.id + ".json"});
}

TEST_F(ChiefJobStore, TemporaryFilesOfKilledWritersAreClearedAway) {
    const fs::path output_dir = folder() / job().id;
    // Two places collect leftovers: the conversation's folder, where jobs are saved, and the job's
    // own directory, where output files are made. Each is cleared by the call that writes there.
    for (const fs::path& dir : {folder(), output_dir}) {
        SCOPED_TRACE(dir);
        auto leftover = [&](const std::string& name) {
            write_file(dir / name, R"({"job":)");
            // The file is made to look an hour old, so its youth cannot be what spares it.
            return ::brivet::testing::changed_an_hour_ago(dir / name);
        };
        const fs::path dead = leftover(".tmpAb3dE9");
        // A live writer holds its file's lock until the rename, in any process.
        const fs::path held = leftover(".tmpHe1dXX");
        // A flock belongs to the open file, not to the process, so another open of the same file
        // within this test still meets the lock. The descriptor stays open until the end of this
        // round.
        UniqueFd holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
        // Made a moment ago: its writer may not have locked it yet.
        write_file(dir / ".tmpN3wN3w", "");

        if (dir == folder()) {
            ASSERT_TRUE(save(file(), job()));
        } else {
            ASSERT_TRUE(private_job_file(attempt_paths(file(), 1).error_log));
        }
        // An old file nobody locks is removed, an old one under a lock stays, and a new one stays
        // even without a lock. Dropping either condition could delete a file that a writer is
        // about to rename into place.
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(held));
        EXPECT_TRUE(fs::exists(dir / ".tmpN3wN3w"));
    }
}

TEST_F(ChiefJobStore, PrivateOutputFilesNeverReplaceAnything) {
    fs::create_directories(folder());
    auto log = folder() / "attempt-1.stderr.log";
    auto made = private_job_file(log);
    ASSERT_TRUE(made) << made.error().sentence;
    EXPECT_EQ(mode_of(log), 0600u);
    write_file(log, "kept\n");
    // Creation is refused if the name is taken, even by a file made the same way, so an earlier
    // attempt's output cannot be truncated.
    EXPECT_EQ(private_job_file(log).error().sentence, "Could not create a private runner output file.");
    EXPECT_EQ(read_file(log), "kept\n");
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"attempt-1.stderr.log"});
    // A failure to create the file in a directory that does not exist gives the same sentence as a
    // taken name.
    EXPECT_EQ(private_job_file(home / "missing/attempt-1.result.json").error().sentence,
              "Could not create a private runner output file.");

    auto paths = attempt_paths(file(), 2);
    EXPECT_EQ(paths.checkout, folder() / job().id / "attempt-2");
    // The result's extension follows the agent: plain text for Codex, JSON for Claude.
    EXPECT_EQ(paths.result_file(CodingAgent::Codex).filename(), "attempt-2.result.txt");
    EXPECT_EQ(paths.result_file(CodingAgent::Claude).filename(), "attempt-2.result.json");
    EXPECT_EQ(paths.error_log.filename(), "attempt-2.stderr.log");
}

TEST_F(ChiefJobStore, ReconcilesOnlyJobsNothingHolds) {
    const std::string interrupted_text =
        "Brivet restarted before this attempt recorded a result. Review any saved checkout before retrying.";
    struct Case {
        const char* name;
        Status status;
        std::function<void(JobQueue&)> queue;
        Status expected;
    };
    // The saved job is at attempt 2. A queued job is held by a pending entry with the same file
    // and attempt, a running one by being the queue's active file. Active jobs without such a
    // holder become interrupted, and finished or failed ones stay as they are.
    for (const auto& c : std::initializer_list<Case>{
             {"queued, no entry", Status::Queued, [](JobQueue&) {}, Status::Interrupted},
             {"queued, entry of another attempt", Status::Queued,
              [&](JobQueue& q) {
                  // The file matches but the attempt is 1, not 2, so this entry belongs to an
                  // earlier attempt and does not keep the job queued.
                  q.pending.push_back({file(), 1});
              },
              Status::Interrupted},
             {"queued, its entry", Status::Queued,
              [&](JobQueue& q) {
                  q.pending.push_back({file(), 2});
              },
              Status::Queued},
             {"running, the worker's", Status::Running,
              [&](JobQueue& q) { q.active = folder() / "." / file().filename(); }, Status::Running},
             {"cancelling, left over", Status::Cancelling, [](JobQueue&) {}, Status::Interrupted},
             {"finished", Status::Finished, [](JobQueue&) {}, Status::Finished},
             {"failed", Status::Failed, [](JobQueue&) {}, Status::Failed},
         }) {
        SCOPED_TRACE(c.name);
        Job saved = job(c.status, 2);
        ASSERT_TRUE(save(file(), saved));
        auto before = read_file(file());
        JobQueue queue;
        c.queue(queue);
        // Reconciling changes the caller's job as well as the file, so the copy is what gets
        // compared with both the expected status and the saved record.
        Job copy = saved;
        ASSERT_TRUE(reconcile(queue, file(), copy));
        EXPECT_EQ(copy.status, c.expected);
        if (c.expected == c.status) {
            // A job that keeps its status also keeps its file, byte for byte.
            EXPECT_EQ(read_file(file()), before);
        } else {
            EXPECT_EQ(copy.result, interrupted_text);
            EXPECT_EQ(read(file()).value(), copy);
        }
    }
}

// A process group such as an agent leaves behind: a leader and a child.
process::Child start_group() {
    process::Command command;
    // The shell starts one sleep in the background and then becomes the other by exec. The leader
    // therefore keeps its process id and the group has two members.
    command.argv = {"/bin/sh", "-c", "sleep 60 & exec sleep 60"};
    command.stdout_mode = process::Stdio::Null;
    command.stderr_mode = process::Stdio::Null;
    return process::spawn(command).value();
}

TEST_F(ChiefJobStore, ReconcilingEndsTheLeftAgentOnlyWhenItIsProvablyTheSame) {
    using ::brivet::testing::live_members;
    auto group = start_group();
    // The background sleep appears a moment after the spawn, so the test waits for both members
    // before relying on their number.
    ASSERT_TRUE(::brivet::testing::eventually_true([&] { return live_members(group.pid()).size() == 2; }));
    // A process id can be used again after its process ends or the machine restarts. The boot id
    // and the leader's start time together tell whether the number still means the recorded agent.
    AttemptProcess recorded{group.pid(), boot_id().value(), process_start(group.pid()).value()};
    auto record = attempt_paths(file(), 1).process_record;
    auto write_record = [&](const AttemptProcess& process) {
        write_file(record, R"({"group":)" + std::to_string(process.group) + R"(,"bootId":")" + process.boot_id +
                               R"(","leaderStart":)" + std::to_string(process.leader_start) + "}");
    };

    // One record differs in start time by 1, the other in boot id. In both cases the job is
    // interrupted all the same, but the group must be left alone, as it might be someone else's.
    for (const AttemptProcess& other : {AttemptProcess{recorded.group, recorded.boot_id, recorded.leader_start + 1},
                                        AttemptProcess{recorded.group, "another-boot", recorded.leader_start}}) {
        write_record(other);
        Job left = job(Status::Running);
        ASSERT_TRUE(save(file(), left));
        ASSERT_TRUE(reconcile(JobQueue{}, file(), left));
        EXPECT_EQ(left.status, Status::Interrupted);
        // Both members still being alive shows that the mismatched record led to no signal
        // reaching the group.
        EXPECT_EQ(live_members(recorded.group).size(), 2u);
    }

    // The matching record comes last because reconciling with it ends the group, which the cases
    // above need alive.
    write_record(recorded);
    Job left = job(Status::Running);
    ASSERT_TRUE(save(file(), left));
    ASSERT_TRUE(reconcile(JobQueue{}, file(), left));
    EXPECT_EQ(left.status, Status::Interrupted);
    // Processes take a moment to disappear after being killed, so the end is waited for instead of
    // being checked at once.
    EXPECT_TRUE(::brivet::testing::group_ends_soon(recorded.group));
}

}  // namespace
}  // namespace brivet::chief_jobs
