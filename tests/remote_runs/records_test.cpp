// The saved run's file: where it lives, its exact JSON, what reads and what does not.

#include "remote_runs/records.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "common/json.hpp"
#include "remote_runs/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::remote_runs {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Shared by sample() and path_in(), so a record saved under the default path carries the same
// scope and run id as the path that names it.
const chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};
const std::string run_id = "workflow-0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f";

// A valid run from which tests derive their own by changing single fields. The view's error and
// connection_error are not set, and task_id and exit_code are empty, so the encoded form also
// shows how absent values are written.
SavedRun sample() {
    SavedRun run;
    run.view = RemoteRunView{.run_id = run_id,
                             .brivet_id = "ada",
                             .context = RemoteRunContext{"c1", "m1", "r1", std::nullopt},
                             .host = "devbox",
                             .path = "/srv/repo",
                             .agent = "codex",
                             .model = "gpt-5",
                             .status = "running",
                             .output = "half done",
                             .activity = "Running a command on the remote workspace",
                             .exit_code = std::nullopt,
                             .created_at = 1'700'000'000'000,
                             .updated_at = 1'700'000'000'500};
    run.scope = scope;
    // Given in upper case on purpose: the encoded record must show it in lower case, so the form
    // on disk does not depend on how the id was typed.
    run.directory_id = *Uuid::parse("5C4B3A29-1807-4F6E-8D5C-4B3A29180716");
    run.prompt = "fix the test";
    run.cursor = 120;
    run.remote_started = true;
    run.start_attempted = true;
    // The leading newline makes the encoder escape something, and shows that stderr text is kept
    // untrimmed.
    run.stderr_text = "\nwarning";
    return run;
}

// Gives the file a run would have below the temporary home. Nothing is created: a test that writes
// there without save_record must make the directory itself.
fs::path path_in(const testing::TempHome& home, const std::string& id = run_id) {
    return record_path(home.dir / "data", scope, id).value();
}

TEST(RemoteRunRecord, IsWrittenInItsFixedForm) {
    auto run = sample();
    // The comparison is on the whole text, so key order, spacing and explicit nulls are all part
    // of the form. An empty optional is written as null: taskId here is null because the context
    // exists but has no task.
    EXPECT_EQ(encode_record(run),
              R"({"view":{"runId":")" + run_id +
                  R"(","brivetId":"ada","conversationId":"c1","sourceMessageId":"m1","responseMessageId":"r1",)"
                  R"("taskId":null,"host":"devbox","path":"/srv/repo","agent":"codex","model":"gpt-5",)"
                  R"("status":"running","output":"half done","activity":"Running a command on the remote workspace",)"
                  R"("error":null,"connectionError":null,"exitCode":null,"createdAt":1700000000000,)"
                  R"("updatedAt":1700000000500},"scope":{"workspaceId":"workspace-1","userId":"user-1",)"
                  R"("apiOrigin":"https://o.test"},"directoryId":"5c4b3a29-1807-4f6e-8d5c-4b3a29180716",)"
                  R"("access":"workspace-write","prompt":"fix the test","cursor":120,"remoteStarted":true,)"
                  R"("startAttempted":true,"cancelRequested":false,"toolError":null,"stderr":"\nwarning"})");
    // Without a context none of its four keys is written.
    run.view.context.reset();
    // The keys must be absent, not null, which differs from the treatment of a missing taskId
    // within a context that is there.
    auto view = view_json(run.view);
    for (const char* key : {"conversationId", "sourceMessageId", "responseMessageId", "taskId"}) {
        EXPECT_FALSE(view.contains(key)) << key;
    }
}

TEST(RemoteRunRecord, ReadsWhatItWritesAndToleratesWhatThePastMayHaveLeft) {
    // Starting from the encoder's own output means that a case differs from a good record only by
    // its one change.
    auto record = Json::parse(encode_record(sample()));
    auto decodes = [](const Json& value) { return decode_record(value.dump()); };
    // Without this check, the cases that expect a refusal could pass merely because the unchanged
    // record was refused too.
    ASSERT_TRUE(decodes(record));

    // One edit to a good record, and whether the result should still decode.
    struct Case {
        std::string name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    // Tolerance has limits. Optional keys may be missing and unknown keys are ignored in the
    // record and its view, but a required key, a wrong type or a value out of range refuses the
    // whole record. The scope is stricter: one extra key there is enough. The exit code 2147483648
    // is one above the largest signed 32-bit integer.
    for (const auto& c : std::initializer_list<Case>{
             {"no toolError", [](Json& r) { r.erase("toolError"); }, true},
             {"no optional view keys",
              [](Json& r) {
                  // The sample has values for model and activity and null for the other three, so
                  // both kinds are seen to be dispensable.
                  for (const char* key : {"model", "activity", "error", "connectionError", "exitCode"}) {
                      r["view"].erase(key);
                  }
              },
              true},
             {"unknown keys",
              [](Json& r) {
                  r["extra"] = 1;
                  r["view"]["extra"] = Json::array({1, 2});
              },
              true},
             {"a count of unconfirmed stops an earlier version kept", [](Json& r) { r["stopAttempts"] = 10; }, true},
             {"no stderr", [](Json& r) { r.erase("stderr"); }, false},
             {"no createdAt", [](Json& r) { r["view"].erase("createdAt"); }, false},
             {"model not a string", [](Json& r) { r["view"]["model"] = 5; }, false},
             {"exit code beyond 32 bits", [](Json& r) { r["view"]["exitCode"] = 2147483648LL; }, false},
             {"unknown access", [](Json& r) { r["access"] = "admin"; }, false},
             {"bad directory id", [](Json& r) { r["directoryId"] = "not-a-uuid"; }, false},
             {"unknown key in the scope", [](Json& r) { r["scope"]["extra"] = "x"; }, false},
             {"negative cursor", [](Json& r) { r["cursor"] = -1; }, false},
         }) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, otherwise earlier edits would add up and hide which one
        // caused a refusal.
        auto changed = record;
        c.change(changed);
        EXPECT_EQ(decodes(changed).has_value(), c.decodes);
    }
    // A repeated key has to be given as raw text, since a Json object holds one value per key and
    // its dump could not contain the repetition.
    EXPECT_FALSE(decode_record(R"({"view":{},"view":{}})"));

    // Unknown keys do not survive the next save.
    auto with_extra = record;
    // The extra key is accepted on reading but has no place in SavedRun, so encoding the decoded
    // run leaves it out.
    with_extra["extra"] = 1;
    EXPECT_FALSE(Json::parse(encode_record(*decodes(with_extra))).contains("extra"));
}

// Within a saved view the context is all or nothing: one missing or mistyped key drops the whole
// context, yet the run itself still decodes. Losing the link to a conversation must not make the
// run unreadable.
TEST(RemoteRunRecord, AContextItCannotUseIsNoContext) {
    auto record = Json::parse(encode_record(sample()));
    for (auto change : std::initializer_list<std::function<void(Json&)>>{
             [](Json& view) { view.erase("conversationId"); },
             [](Json& view) { view["conversationId"] = 7; },
             [](Json& view) { view["taskId"] = 7; },
             [](Json& view) { view.erase("responseMessageId"); },
         }) {
        auto changed = record;
        // The context's keys lie directly in the view, beside runId and the others, so the edit is
        // made there and not in a nested object.
        change(changed["view"]);
        auto run = decode_record(changed.dump());
        ASSERT_TRUE(run);
        EXPECT_FALSE(run->view.context);
    }
    // The sample's taskId is null; with a string in its place the context is complete and must
    // come back with all four values.
    record["view"]["taskId"] = "t1";
    EXPECT_EQ(decode_record(record.dump())->view.context, (RemoteRunContext{"c1", "m1", "r1", "t1"}));
}

// On its own, a context is refused for an extra key, which a view cannot do because its other keys
// are neighbours there. Only taskId may be left out. A missing or mistyped key is an error here,
// and so is a value that is no object.
TEST(RemoteRunContext, StandingAloneItMustHaveExactlyItsKeys) {
    EXPECT_EQ(read_context(Json::parse(R"({"conversationId":"c","sourceMessageId":"s","responseMessageId":"r"})")),
              (RemoteRunContext{"c", "s", "r", std::nullopt}));
    for (const char* text : {R"({"conversationId":"c","sourceMessageId":"s","responseMessageId":"r","extra":1})",
                             R"({"conversationId":"c","sourceMessageId":"s"})",
                             R"({"conversationId":"c","sourceMessageId":"s","responseMessageId":3})", R"("c")"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_context(Json::parse(text)));
    }
}

TEST(RemoteRunStore, NamesAScopesDirectoryAndARunsFile) {
    fs::path data = "/data";
    auto directory = scope_directory(data, scope);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->parent_path(), data / "remote-runs");
    // The name's length is fixed here at 64 characters, so the workspace, user and origin do not
    // appear as path parts of their own.
    EXPECT_EQ(directory->filename().native().size(), 64u);
    // The same scope must give the same name again, or saved runs could not be found later.
    EXPECT_EQ(scope_directory(data, scope).value(), *directory);
    // Each of these differs from the shared scope in one part only, which shows that all three
    // parts go into the directory's name.
    for (const auto& other : {chat_history::ChatScope{"workspace-2", "user-1", "https://o.test"},
                              chat_history::ChatScope{"workspace-1", "user-2", "https://o.test"},
                              chat_history::ChatScope{"workspace-1", "user-1", "https://p.test"}}) {
        EXPECT_NE(scope_directory(data, other).value(), *directory);
    }
    EXPECT_EQ(scope_directory(data, {"", "user-1", "https://o.test"}).error().sentence,
              "Local chat storage: invalid workspace/user/origin scope");
    // An absent data directory is reported as an error of its own and not replaced by some default
    // place.
    EXPECT_EQ(scope_directory(std::nullopt, scope).error().sentence, "Remote workspace storage is unavailable.");

    // Any textual form of a UUID names a run, each its own file.
    const std::string upper = "workflow-0B8E7F4C-3A52-4C1E-9D2F-6A7B8C9D0E1F";
    // The id goes into the file name exactly as given. It is not brought to one case, so the
    // upper-case form below leads to a second file although both spell the same UUID.
    EXPECT_EQ(record_path(data, scope, run_id).value(), *directory / (run_id + ".json"));
    EXPECT_EQ(record_path(data, scope, upper).value(), *directory / (upper + ".json"));
    // Braces, missing hyphens and the urn prefix are accepted too. These looser forms matter when
    // changing the id check, because validate_run_id in the remote client refuses the first two.
    for (const char* id :
         {"workflow-{0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f}", "workflow-0b8e7f4c3a524c1e9d2f6a7b8c9d0e1f",
          "workflow-urn:uuid:0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f"}) {
        EXPECT_TRUE(record_path(data, scope, id)) << id;
    }
    // The run id is checked before the scope.
    for (const char* id :
         {"workflow-", "0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f", "workflow-0b8e7f4c-3a52", "workflow-../../etc/passwd"}) {
        SCOPED_TRACE(id);
        // The scope is invalid as well, so the sentence tells which check ran first. The ids lack
        // a UUID, lack the prefix, are cut short or try to climb out of the directory; requiring a
        // UUID after the prefix keeps path separators out of the file name.
        EXPECT_EQ(record_path(data, {"", "", ""}, id).error().sentence, "Invalid remote run ID.");
    }
}

TEST(RemoteRunStore, SavesPrivatelyAndReadsBack) {
    testing::TempHome home;
    auto path = path_in(home);
    // A file that does not exist has its own sentence, distinct from the ones for broken content
    // and for something that is not a plain file.
    EXPECT_EQ(read_record(path).error().sentence, "The saved remote run is unavailable.");
    // The scope's directory does not exist yet, so this save must create it as well as the file.
    ASSERT_TRUE(save_record(path, sample()));
    struct stat info {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: owner only, for
    // the directory and below for the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Comparing the encoded forms covers every written field at once.
    EXPECT_EQ(encode_record(read_record(path).value()), encode_record(sample()));
    // Only the record is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    // Every save sets the directory's mode again.
    fs::permissions(path.parent_path(), fs::perms::owner_all | fs::perms::group_read);
    // The group's read permission was added just above, and saving over the existing record must
    // take it away again.
    ASSERT_TRUE(save_record(path, sample()));
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    write_file(path, "{not json");
    EXPECT_EQ(read_record(path).error().sentence, "Could not decode the remote run.");
    fs::remove(path);
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The expected error therefore also shows that read_record returns instead of hanging.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(read_record(path).error().sentence, "Could not read the remote run.");
}

TEST(RemoteRunStore, RecordsAreLimitedToTwoMebibytes) {
    testing::TempHome home;
    auto path = path_in(home);
    auto run = sample();
    run.prompt.clear();
    // Measures everything but the prompt. Each 'p' needs no escaping and adds one byte, so a
    // prompt of this length brings the record to the limit exactly.
    const std::size_t room = record_size_limit - encode_record(run).size();
    run.prompt = std::string(room, 'p');
    ASSERT_EQ(encode_record(run).size(), record_size_limit);
    // The limit is inclusive for both writing and reading.
    ASSERT_TRUE(save_record(path, run));
    EXPECT_TRUE(read_record(path));

    // One byte more is neither read nor written, and the old record stays.
    write_file(path, encode_record(run) + " ");
    EXPECT_EQ(read_record(path).error().sentence, "The saved remote run exceeds its size limit.");
    // Puts a small record in place first, so that the refused save below has something it could
    // have damaged.
    ASSERT_TRUE(save_record(path, sample()));
    run.prompt += "p";
    EXPECT_EQ(save_record(path, run).error().sentence, "The remote run exceeds its storage limit.");
    // The sample's prompt is still there: a save that is refused for its size must leave the file
    // untouched.
    EXPECT_EQ(read_record(path).value().prompt, "fix the test");
}

TEST(RemoteRunStore, OnlyAbandonedTemporaryFilesAreSwept) {
    testing::TempHome home;
    auto directory = path_in(home).parent_path();
    // path_in only computes the path, and write_file needs the directory to be there.
    fs::create_directories(directory);
    // Makes a file and, if old is set, moves its modification time back five minutes, since age is
    // one of the things that mark a file as abandoned.
    auto make = [&](const std::string& name, bool old) {
        write_file(directory / name, "partial");
        if (old) fs::last_write_time(directory / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        return directory / name;
    };
    auto abandoned = make(".tmpAbc123", true);
    auto fresh = make(".tmpDef456", false);
    auto held = make(".tmpGhi789", true);
    // Old and unlocked like the first file, so only its name can save it: seven characters follow
    // ".tmp" where the others have six.
    auto other = make(".tmpnotours", true);
    int holder = ::open(held.c_str(), O_RDONLY);
    // A flock belongs to the open file, not to the process, so a lock held through this descriptor
    // also blocks one tried through another open in the same test. It must stay held until the
    // sweep is done.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    for (const auto& path : {abandoned, fresh, held, other}) {
        // The name is checked before the file is touched, as remove_if_abandoned is given only
        // paths that passed is_temporary_name.
        if (is_temporary_name(path.filename().native())) remove_if_abandoned(path);
    }
    ::close(holder);
    // Of the four, only the file that is old, unlocked and properly named goes. Each of the others
    // fails exactly one of these conditions.
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace brivet::remote_runs
