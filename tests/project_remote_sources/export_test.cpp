/*
 * Runs resolve_codex_url from link to written export file, inside a temporary home whose codex,
 * ssh and sqlite3 are fakes. The tests set up history, a rollout file or a host catalog for a
 * Codex home, resolve a link, and then read back the export and the call records the fakes left.
 * Exports are remembered for the whole process, so the tests either use a new link text or rely on
 * clear_cache, which ExportHome also calls when it is destroyed. Time is passed in where expiry
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/crypto.hpp"
#include "platform/process.hpp"
#include "project_remote_sources/export_fixture.hpp"
#include "project_remote_sources/resolve.hpp"
#include "support/dead_process.hpp"

namespace brivet::project_remote_sources {
namespace {

namespace fs = std::filesystem;
using testing::ExportHome;
using testing::read_file;
using testing::session_id;
using testing::turn;
using testing::write_file;

const std::string local_link = std::string("codex://threads/") + session_id;
// Put before the reader's own sentence when reading the session fails.
const std::string read_failure = "Could not read this linked session: ";

// serve_history sets a page size of 2, so three turns do not fit on one page and a complete result
// needs a second one.
Json three_turns() {
    return Json::array({turn("t1", "first", "one"), turn("t2", "second", "two"), turn("t3", "third", "three")});
}

// The messages of an export as "role: text" lines, after checking its header.
std::vector<std::string> messages_of(const fs::path& file, const std::string& kind) {
    // Uses EXPECT and an early return because gtest's ASSERT macros work only in functions that
    // return void. Without the return, lines[0] would be read from an empty vector. A message with
    // several content parts gives one entry for each part.
    auto lines = testing::json_lines(read_file(file));
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0]["type"], "session_meta");
    EXPECT_EQ(lines[0]["payload"]["id"], session_id);
    EXPECT_EQ(lines[0]["payload"]["brivetSource"]["kind"], kind);
    std::vector<std::string> messages;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Json& payload = lines[i]["payload"];
        EXPECT_EQ(lines[i]["type"], "response_item");
        EXPECT_EQ(payload["source"]["kind"], kind);
        for (const auto& part : payload["content"]) {
            messages.push_back(payload["role"].get<std::string>() + ": " + part["text"].get<std::string>());
        }
    }
    return messages;
}

const std::vector<std::string> three_turn_messages = {"user: first",    "assistant: one", "user: second",
                                                      "assistant: two", "user: third",    "assistant: three"};

// A rollout file under the Codex home's sessions, with the given lines.
void write_rollout(const fs::path& codex, const std::vector<std::string>& lines) {
    // The file name carries the linked session id whatever the lines say, so a test can pair a
    // matching name with a missing or foreign header.
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    write_file(codex / "sessions/2026/01/02" / (std::string("rollout-2026-01-02T10-00-00-") + session_id + ".jsonl"),
               text);
}

const std::string rollout_header = std::string(R"({"type":"session_meta","payload":{"id":")") + session_id + R"("}})";
const std::string rollout_question =
    R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"from the rollout"}]}})";

// A clock that stands still until a test moves it. The function it hands out holds a pointer to
// this object and reads now at each call, so later changes to now are seen, and the Clock must
// outlive every use of the function.
struct Clock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    MonotonicNow function() {
        return [this] { return now; };
    }
};

TEST(ChatLinkExportTest, LocalExportIsWrittenPrivatelyAndReadBack) {
    ExportHome home;
    ExportHome::serve_history(home.codex_home, three_turns());
    const std::string dead = std::to_string(testing::pid_of_an_ended_process());
    // A folder left by a process that has ended. Resolving the link below must remove it as a side
    // effect.
    fs::create_directories(home.cache_root() / ("reader-" + dead + "-left"));

    auto file = resolve_codex_url(local_link);
    ASSERT_TRUE(file) << file.error().sentence;
    EXPECT_EQ(messages_of(*file, "codex-app-server"), three_turn_messages);
    // The file is named after the hash of the whole link text, not after the session id, so two
    // spellings of a link to one session get two files.
    EXPECT_EQ(file->filename(), crypto::sha256_hex(local_link) + ".jsonl");
    EXPECT_EQ(file->parent_path().parent_path(), home.cache_root());
    // The folder name carries the id of the running process, which is how a later process can tell
    // whether the folder is still in use.
    EXPECT_TRUE(file->parent_path().filename().string().starts_with("reader-" + std::to_string(::getpid()) + "-"));
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(home.cache_root() / ("reader-" + dead + "-left")));

    // Clearing removes the whole reader folder from disk, not just the remembered entries.
    clear_cache();
    EXPECT_FALSE(fs::exists(file->parent_path()));
}

TEST(ChatLinkExportTest, SshExportRunsTheScriptOnTheHost) {
    ExportHome home;
    ExportHome::serve_history(home.remote_codex_home, three_turns());
    auto file = resolve_codex_url(std::string("thread://") + session_id + "?hostId=remote-ssh-discovered%3Adev-box");
    ASSERT_TRUE(file) << file.error().sentence;
    EXPECT_EQ(messages_of(*file, "codex-app-server"), three_turn_messages);
    // The remote Codex home has one request to initialize and the local one has no request log at
    // all, so the history was read on the host and not here.
    EXPECT_EQ(ExportHome::app_server_starts(home.remote_codex_home), 1);
    EXPECT_FALSE(fs::exists(home.codex_home / "app-server-requests.jsonl"));
    // The argument list is compared whole, so a dropped, added or moved option fails the test.
    // "--" ends the options before the alias. The remote command is a single argument in which the
    // session id is quoted for the remote shell, and "python3 -" takes the script from standard
    // input.
    EXPECT_EQ(home.calls("ssh-calls"),
              (std::vector<std::vector<std::string>>{
                  {"-T", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ClearAllForwardings=yes",
                   "-o", "ForwardAgent=no", "-o", "PermitLocalCommand=no", "-o", "RemoteCommand=none", "-o",
                   "ConnectTimeout=4", "--", "dev-box", std::string("python3 - '") + session_id + "'"}}));
}

TEST(ChatLinkExportTest, RemoteControlHostIsFoundInCodexCatalog) {
    ExportHome home;
    ExportHome::serve_history(home.remote_codex_home, three_turns());
    const std::string other = "9b2f1e4d-0c3a-4e5f-8a6b-7c8d9e0f1a2b";
    fs::create_directories(home.codex_home / "sqlite");
    const fs::path database = home.codex_home / "sqlite/codex.db";
    // The lookup goes from a remote-control host to the working folder it has for this session,
    // and from there to the SSH hosts with the same session and folder. Here "one" leads to
    // /work/a and only dev-box, "two" leads to /work/c with both first and second, and "lonely"
    // leads to /work/d with none. The rows of the other session share /work/a, so a lookup that
    // ignored the session id would also find "wrong".
    const std::string sql =
        "CREATE TABLE local_thread_catalog (thread_id TEXT, host_id TEXT, cwd TEXT);"
        "INSERT INTO local_thread_catalog VALUES"
        " ('" +
        std::string(session_id) +
        "', 'remote-control:one', '/work/a'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-ssh-discovered:dev-box', '/work/a'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-ssh-discovered:elsewhere', '/work/b'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-control:two', '/work/c'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-ssh-discovered:first', '/work/c'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-ssh-discovered:second', '/work/c'),"
        " ('" +
        std::string(session_id) +
        "', 'remote-control:lonely', '/work/d'),"
        " ('" +
        other +
        "', 'remote-control:one', '/work/a'),"
        " ('" +
        other + "', 'remote-ssh-discovered:wrong', '/work/a');";
    // The database is made with Python's own sqlite3 module, so the fake sqlite3 program records
    // no call for it and the count below belongs to the lookup alone.
    process::Command create;
    create.argv = {"/usr/bin/python3", "-c",
                   "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.argv[2]); c.commit()",
                   database.string(), sql};
    ASSERT_TRUE(process::run_captured(create).value().status.success());

    auto link = [](const std::string& host_id) { return std::string("thread://") + session_id + "?hostId=" + host_id; };
    auto file = resolve_codex_url(link("remote-control:one"));
    ASSERT_TRUE(file) << file.error().sentence;
    EXPECT_EQ(messages_of(*file, "codex-app-server"), three_turn_messages);
    ASSERT_EQ(home.calls("sqlite3-calls").size(), 1u);
    // The fifth argument is the query. Its text is not compared, only that it comes last, after
    // the read-only and output options and the database path.
    auto sqlite_argv = home.calls("sqlite3-calls")[0];
    ASSERT_EQ(sqlite_argv.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sqlite_argv.begin(), sqlite_argv.begin() + 4),
              (std::vector<std::string>{"-readonly", "-batch", "-noheader", database.string()}));
    // Argument 16 is the destination: "-T", seven pairs of "-o" and a value, and "--" take up
    // places 0 to 15.
    EXPECT_EQ(home.calls("ssh-calls").at(0).at(16), "dev-box");

    const std::string none =
        "This remote Codex host has no connected SSH source. Connect that host or import its session file.";
    struct Case {
        std::string host_id;
        std::string sentence;
    };
    // "two" is refused instead of one of its hosts being picked. "lonely" is in the catalog
    // without an SSH partner and "unknown" is not in it, yet both get the same sentence.
    for (const auto& c : std::vector<Case>{
             {"remote-control:two",
              "This Codex session has multiple SSH sources. Use the chat link for the intended SSH host."},
             {"remote-control:lonely", none},
             {"remote-control:unknown", none},
             // Looked up as the literal text: the quotes cannot widen the query.
             {"remote-control:one%27%20OR%20%271%27%3D%271", none},
             {"remote-control:x%27%29%3B%20DROP%20TABLE%20local_thread_catalog%3B--", none},
         }) {
        SCOPED_TRACE(c.host_id);
        auto refused = resolve_codex_url(link(c.host_id));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().sentence, c.sentence);
    }
    // The extra parameter changes the link text, so this is a new lookup and not the remembered
    // export. It succeeds only if the table outlived the DROP TABLE text above.
    EXPECT_TRUE(resolve_codex_url(link("remote-control:one") + "&again").has_value());

    // A missing database gives the same answer as a host without a match. "&third" again keeps the
    // earlier exports out of the way.
    fs::remove(database);
    EXPECT_EQ(resolve_codex_url(link("remote-control:one") + "&third").error().sentence, none);
}

TEST(ChatLinkExportTest, RolloutFileIsReadWhenTheAppServerCannotGiveHistory) {
    for (const std::string mode : {"absent", "unsupported"}) {
        SCOPED_TRACE(mode);
        // A new home for each mode. Both rounds use the same link, and the destructor of the first
        // home clears the export remembered for it.
        ExportHome home;
        if (mode != "absent") ExportHome::serve_history(home.codex_home, three_turns(), mode);
        // The unreadable first line is skipped and does not fail the read. The analysis message
        // and the reasoning item are left out of the export, so two messages remain.
        write_rollout(
            home.codex_home,
            {"not json", rollout_header, rollout_question,
             R"({"type":"response_item","payload":{"type":"message","role":"assistant","channel":"analysis","content":[{"type":"output_text","text":"hidden"}]}})",
             R"({"type":"response_item","payload":{"type":"reasoning","content":[{"type":"text","text":"hidden"}]}})",
             R"({"type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":"answered"}]}})"});
        auto file = resolve_codex_url(local_link);
        ASSERT_TRUE(file) << file.error().sentence;
        EXPECT_EQ(messages_of(*file, "codex-original-rollout"),
                  (std::vector<std::string>{"user: from the rollout", "assistant: answered"}));
        auto lines = testing::json_lines(read_file(*file));
        // An export made from a rollout file is marked as not complete. The source line counts
        // from 1 and includes lines that were skipped: "not json" is 1, the header 2 and the
        // question 3.
        EXPECT_EQ(lines[0]["payload"]["brivetSource"]["complete"], false);
        EXPECT_EQ(lines[1]["payload"]["source"]["line"], 3);
        EXPECT_EQ(lines[2]["payload"]["phase"], "final_answer");
    }
}

TEST(ChatLinkExportTest, ExportFailuresReachTheCallerAsOneSentence) {
    struct Case {
        std::string mode;  // the app-server's behaviour, "absent" for none
        std::vector<std::string> rollout;
        std::string sentence;
    };
    // A rollout that would be readable by itself. With it in place, the first three cases can fail
    // only if the reader does not turn to it.
    const std::vector<std::string> good_rollout = {rollout_header, rollout_question};
    for (const auto& c : std::vector<Case>{
             // Once the app-server has started answering, no rollout file stands in for it.
             {"close-after-initialize", good_rollout, "Codex stopped before the linked conversation was fully read."},
             {"repeat-cursor", good_rollout, "Codex returned an invalid history cursor."},
             {"endless", good_rollout, "The linked conversation exceeds the history page limit."},
             {"absent", {}, "The linked session is not available on this host."},
             {"absent", {rollout_question}, "The linked session header could not be verified."},
             {"absent",
              {R"({"type":"session_meta","payload":{"id":"9b2f1e4d-0c3a-4e5f-8a6b-7c8d9e0f1a2b"}})", rollout_question},
              "The linked session identity does not match."},
             {"absent", {rollout_header}, "The linked session contains no readable conversation messages."},
         }) {
        SCOPED_TRACE(c.mode + " / " + c.sentence);
        ExportHome home;
        if (c.mode != "absent") ExportHome::serve_history(home.codex_home, three_turns(), c.mode);
        // An empty list means no rollout file is written, which is the "not available" case; an
        // empty file would be a different input.
        if (!c.rollout.empty()) write_rollout(home.codex_home, c.rollout);
        auto file = resolve_codex_url(local_link);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().sentence, read_failure + c.sentence);
        // The cache root does not exist either, so a failed read creates no folder.
        EXPECT_FALSE(fs::exists(home.cache_root()));
    }
}

// Follows one link through the life of its entry, with the number of app-server starts telling
// whether an answer was reused (the number stays) or read again (it grows by one).
TEST(ChatLinkExportTest, ExportIsReusedForThirtySecondsWhileItsFileExists) {
    ExportHome home;
    ExportHome::serve_history(home.codex_home, three_turns());
    Clock clock;
    auto first = resolve_codex_url(local_link, clock.function());
    ASSERT_TRUE(first) << first.error().sentence;
    // 29,999 ms after the export it is still reused. The next step adds 1 ms, and at exactly
    // 30,000 ms the entry has expired.
    clock.now += std::chrono::milliseconds(29999);
    EXPECT_EQ(resolve_codex_url(local_link, clock.function()).value(), *first);
    EXPECT_EQ(ExportHome::app_server_starts(home.codex_home), 1);

    clock.now += std::chrono::milliseconds(1);
    // The path stays the same after a new read, because the folder belongs to the process and the
    // file name comes from the link text. Only the start count shows the difference.
    EXPECT_EQ(resolve_codex_url(local_link, clock.function()).value(), *first);
    EXPECT_EQ(ExportHome::app_server_starts(home.codex_home), 2);

    // No time has passed since the last read, so the missing file alone must cause the new one. An
    // entry is good only while its file exists.
    fs::remove(*first);
    EXPECT_EQ(resolve_codex_url(local_link, clock.function()).value(), *first);
    EXPECT_EQ(ExportHome::app_server_starts(home.codex_home), 3);
    EXPECT_EQ(messages_of(*first, "codex-app-server"), three_turn_messages);

    // Query parameters in another order make another link text, and another entry.
    const std::string one = local_link + "?a=1&hostId=local";
    const std::string two = local_link + "?hostId=local&a=1";
    auto first_order = resolve_codex_url(one, clock.function());
    auto second_order = resolve_codex_url(two, clock.function());
    ASSERT_TRUE(first_order && second_order);
    EXPECT_NE(*first_order, *second_order);
    // Two new link texts, two more reads: 3 + 2 = 5.
    EXPECT_EQ(ExportHome::app_server_starts(home.codex_home), 5);

    clear_cache();
    auto after_clear = resolve_codex_url(local_link, clock.function());
    ASSERT_TRUE(after_clear) << after_clear.error().sentence;
    // Clearing drops the reader folder too, so the next export goes into a new folder under a new
    // name.
    EXPECT_NE(after_clear->parent_path(), first->parent_path());
    EXPECT_EQ(ExportHome::app_server_starts(home.codex_home), 6);
}

TEST(ChatLinkExportTest, ConcurrentFirstExportsShareOneReaderFolder) {
    ExportHome home;
    ExportHome::serve_history(home.codex_home, three_turns());
    // Each slot starts as a failure, so a thread that stored nothing would be noticed. The vector
    // has its full size before the threads start, and each thread writes only its own element, so
    // no lock is needed.
    std::vector<Result<fs::path>> results(4, fail("not run"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // i is captured by value because the loop goes on changing it. The different "n" gives
        // each thread its own link text, so none can be answered from another's export and all
        // four need the reader folder at about the same time.
        threads.emplace_back([&, i] { results[i] = resolve_codex_url(local_link + "?n=" + std::to_string(i)); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) {
        ASSERT_TRUE(result) << result.error().sentence;
        EXPECT_EQ(result->parent_path(), results[0]->parent_path());
        EXPECT_EQ(messages_of(*result, "codex-app-server"), three_turn_messages);
    }
    // Counts the entries in the cache root: four first calls together must leave one folder, not
    // one each.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.cache_root()), fs::directory_iterator()), 1);
}

TEST(ChatLinkExportTest, ExportThatIsNotTheLinkedSessionIsRefused) {
    // A host whose reader prints something else than an export of this session.
    struct Case {
        std::string output;
        std::string sentence;
    };
    // The first line must be JSON, have the type session_meta and carry the linked id. The last
    // case has the right id under the wrong type and is still refused; empty output counts as
    // invalid, not as an empty conversation.
    for (const auto& c : std::vector<Case>{
             {"not json\n", "The source export is invalid."},
             {"", "The source export is invalid."},
             {R"({"type":"session_meta","payload":{"id":"9b2f1e4d-0c3a-4e5f-8a6b-7c8d9e0f1a2b"}})"
              "\n",
              "The source export does not match the linked session."},
             {R"({"type":"response_item","payload":{"id":")" + std::string(session_id) + "\"}}\n",
              "The source export does not match the linked session."},
         }) {
        SCOPED_TRACE(c.output);
        ExportHome home;
        write_file(home.remote / "printed", c.output);
        // Stands in for python3 on the host. It reads its input to the end first, so that the
        // sender of the script does not hit a closed pipe, and then prints the prepared text.
        write_file(home.remote / ".local/bin/python3", "#!/bin/sh\ncat > /dev/null\ncat \"$HOME/printed\"\n");
        fs::permissions(home.remote / ".local/bin/python3", fs::perms::owner_all);
        auto file = resolve_codex_url(std::string("thread://") + session_id + "?hostId=remote-ssh-discovered:box");
        ASSERT_FALSE(file);
        // The sentence comes without the read_failure prefix: the reader ended normally, and it is
        // the check of its output that refuses.
        EXPECT_EQ(file.error().sentence, c.sentence);
    }
}

}  // namespace
}  // namespace brivet::project_remote_sources
