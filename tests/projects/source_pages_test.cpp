// Reading linked transcripts page by page: cursors, revisions, excerpt cuts,
// queries and the views a transcript gives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/crypto.hpp"
#include "projects/transcripts.hpp"
#include "source_fixture.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects {
namespace {

using fixtures::codex_event;
using fixtures::codex_header;
using fixtures::codex_item;

// Tests write their own transcripts, because offsets, sizes and record order are what they check.
class SourcePages : public ::testing::Test {
protected:
    fixtures::SourceWorld world;

    // Puts the header of the world's session in front, so the first record of body begins at the
    // size of that header.
    std::string rollout(const std::string& body) { return codex_header(world.session_id) + body; }
};

TEST_F(SourcePages, ThirtyMessagesComeAsTwentyFourThenSixWithExactCitations) {
    std::string body;
    // Roles alternate and each text has its own number, so no two neighbours can be taken for an
    // event and its echo, and a lost or repeated message would show.
    for (int i = 0; i < 30; ++i) body += codex_item(i % 2 ? "assistant" : "user", "message " + std::to_string(i));
    std::string bytes = rollout(body);
    auto link = world.link_session(bytes);

    Json first = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(first["excerpts"].size(), 24u) << first.dump();
    EXPECT_EQ(first["source"]["state"], "ready");
    EXPECT_EQ(first["source"]["reason"], nullptr);
    EXPECT_FALSE(first["done"]);
    EXPECT_TRUE(first["textOnly"]);
    EXPECT_EQ(first["historyView"], "original_rollout");
    const Json& excerpt = first["excerpts"][0];
    EXPECT_EQ(excerpt["role"], "user");
    EXPECT_EQ(excerpt["text"], "message 0");
    EXPECT_EQ(excerpt["provenance"], nullptr);
    // The range covers the whole JSON line with its line feed, not only the message text, so the
    // digest can be computed again from the file's bytes.
    std::uint64_t offset = excerpt["citation"]["offset"], end = excerpt["citation"]["endOffset"];
    EXPECT_EQ(offset, codex_header(world.session_id).size());
    EXPECT_EQ(excerpt["citation"]["sha256"], crypto::sha256_hex(bytes.substr(offset, end - offset)));
    EXPECT_EQ(excerpt["citation"]["linkId"], link);
    std::uint64_t next = first["nextCursor"];
    // The cursor is the end of the 24th excerpt, so the next page begins at the 25th message with
    // no gap or overlap.
    EXPECT_EQ(next, first["excerpts"][23]["citation"]["endOffset"]);
    // scannedBytes counts from the cursor of its own page. For the first page that equals
    // nextCursor; for the second it is the file size minus the cursor it started from.
    EXPECT_EQ(first["scannedBytes"], next);

    // A continuation has to carry the revision of the page before it, which ties both pages to the
    // same file contents.
    Json second =
        world.answer_json("read_project_source", world.read(link, {{"cursor", next}, {"revision", first["revision"]}}));
    ASSERT_EQ(second["excerpts"].size(), 6u);
    EXPECT_EQ(second["excerpts"][5]["text"], "message 29");
    EXPECT_TRUE(second["done"]);
    EXPECT_EQ(second["nextCursor"], nullptr);
    EXPECT_EQ(second["scannedBytes"], bytes.size() - next);
}

TEST_F(SourcePages, CursorsAndRevisionsAreChecked) {
    std::string bytes = rollout(codex_item("user", "hello") + codex_item("assistant", "hi"));
    auto link = world.link_session(bytes);
    std::string revision = world.answer_json("read_project_source", world.read(link))["revision"];
    EXPECT_EQ(revision.size(), 64u);
    // The revision is not the plain file hash, so it cannot be swapped with a digest computed over
    // the same bytes for a citation.
    EXPECT_NE(revision, crypto::sha256_hex(bytes));  // domain-separated

    struct Case {
        Json extra;
        std::string sentence;
    };
    // Has the length of a real revision, so it is refused for not matching the file and not for
    // its form.
    const std::string other(64, 'a');
    // Cursor 5 lies inside the header line. Without a revision the missing revision is reported,
    // and only with the right one is the boundary judged. The first case shows that a revision is
    // compared even when no cursor is given.
    for (const Case& c : std::vector<Case>{
             {{{"revision", other}},
              "The source changed since the previous page. Read it again from cursor 0 without a revision."},
             {{{"cursor", 5}},
              "A source revision is required with a continuation cursor. Copy the revision from the previous page or "
              "start at cursor 0."},
             {{{"cursor", 5}, {"revision", revision}}, "The source cursor is not a record boundary."},
             {{{"cursor", bytes.size() + 1}, {"revision", revision}},
              "The source cursor is outside this session. Read it from the beginning."},
         }) {
        SCOPED_TRACE(c.extra.dump());
        EXPECT_EQ(world.answer("read_project_source", world.read(link, c.extra)), c.sentence);
    }
    // The file size itself is a valid cursor and gives an empty, finished page; one byte more is
    // outside, as in the last case above.
    Json at_end =
        world.answer_json("read_project_source", world.read(link, {{"cursor", bytes.size()}, {"revision", revision}}));
    EXPECT_TRUE(at_end["done"]);
    EXPECT_EQ(at_end["nextCursor"], nullptr);
    EXPECT_EQ(at_end["excerpts"].size(), 0u);

    // A grown transcript is a new revision.
    brivet::testing::write_file(world.home / "rollout.jsonl", bytes + codex_item("user", "more"));
    // The cursor is still a record boundary in the grown file, so only the old revision can cause
    // the refusal.
    EXPECT_EQ(world.answer("read_project_source", world.read(link, {{"cursor", codex_header(world.session_id).size()},
                                                                    {"revision", revision}})),
              "The source changed since the previous page. Read it again from cursor 0 without a revision.");
}

TEST_F(SourcePages, ALastRecordWithoutLineFeedIsRead) {
    std::string last = codex_item("assistant", "the end");
    // The record now ends with the file. Its endOffset has to be the file size, without counting a
    // line feed that is not there.
    last.pop_back();
    std::string bytes = rollout(codex_item("user", "start") + last);
    auto link = world.link_session(bytes);
    Json page = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(page["excerpts"].size(), 2u);
    EXPECT_EQ(page["excerpts"][1]["citation"]["endOffset"], bytes.size());
    EXPECT_TRUE(page["done"]);
}

TEST_F(SourcePages, LongTextsAreCutAtCharacterBoundariesAroundTheMatch) {
    // 20,000 bytes of two-byte characters, then a tail marked "Needle" in the
    // middle of an ASCII text.
    std::string accents;
    while (accents.size() < 20000) accents += "\u00e9";
    std::string ascii(20000, 'x');
    ascii.replace(10000, 6, "Needle");
    auto link = world.link_session(rollout(codex_item("user", accents) + codex_item("assistant", ascii)));

    Json page = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(page["excerpts"].size(), 2u);
    std::string cut = page["excerpts"][0]["text"];
    EXPECT_TRUE(page["excerpts"][0]["truncated"]);
    // The limit is 16384 bytes, not characters. Each character here takes two bytes, so the cut
    // falls after 8192 whole ones.
    EXPECT_EQ(cut.size(), 16384u);
    EXPECT_EQ(cut, accents.substr(0, 16384));

    // The query is trimmed and compared without regard to case, and messages that do not match are
    // left out of the page.
    Json found = world.answer_json("read_project_source", world.read(link, {{"query", "  nEEDLE "}}));
    ASSERT_EQ(found["excerpts"].size(), 1u) << found.dump();
    // The match is at byte 10000 and the excerpt starts 1024 bytes before it, at 8976. The
    // remaining 11024 bytes fit the limit, so it runs to the end of the text and counts as
    // truncated only because its beginning is missing.
    EXPECT_EQ(found["excerpts"][0]["text"], ascii.substr(8976));
    EXPECT_TRUE(found["excerpts"][0]["truncated"]);
}

TEST_F(SourcePages, AQueryMatchesWithFullUnicodeLowerCasing) {
    // "İ" lower-cases to two characters, so the match in the lower-cased text
    // sits one byte later than in the original.
    std::string prefix;
    while (prefix.size() < 4000) prefix += "\u0130";
    // The prefix is 2000 characters of two bytes, each three bytes long once lower-cased. The
    // match at byte 6000 of the original is therefore at byte 8000 of the lower-cased text, and
    // using that position unchanged would cut the wrong window.
    std::string text = prefix + std::string(2000, 'y') + "\u00c9COLE" + std::string(20000, 'z');
    auto link = world.link_session(rollout(codex_item("user", "no match here") + codex_item("assistant", text)));

    Json page = world.answer_json("read_project_source", world.read(link, {{"query", "\u00e9cole"}}));
    ASSERT_EQ(page["excerpts"].size(), 1u);
    std::size_t match = prefix.size() + 2000;
    // The window is measured in the original text: it starts at 6000 - 1024 = 4976, among the y
    // characters, and takes 16384 of the 21030 bytes that follow.
    EXPECT_EQ(page["excerpts"][0]["text"], text.substr(match - 1024, 16384));
    // The query is the two-character lower-case form itself, which has to match the single capital
    // letter in the text.
    EXPECT_EQ(world.answer_json("read_project_source", world.read(link, {{"query", "i\u0307"}}))["excerpts"].size(),
              1u);
    EXPECT_EQ(world.answer("read_project_source", world.read(link, {{"query", std::string(501, 'q')}})),
              "Enter valid text up to 500 characters.");
    // Only blanks leave nothing after trimming, and that gets the same sentence as a query of 501
    // characters.
    EXPECT_EQ(world.answer("read_project_source", world.read(link, {{"query", "   "}})),
              "Enter valid text up to 500 characters.");
}

TEST_F(SourcePages, PageLimitsStopBeforeARecordThatDoesNotFit) {
    std::string body;
    // Each text is below the 16384-byte cut, so none is shortened. Three make 48000 bytes and a
    // fourth would make 64000, so the page ends on its size long before 24 excerpts.
    for (int i = 0; i < 4; ++i) body += codex_item("user", std::string(16000, static_cast<char>('a' + i)));
    auto link = world.link_session(rollout(body));
    Json page = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(page["excerpts"].size(), 3u);
    // The cursor stays in front of the fourth message, which is left whole for the next page and
    // not cut to fit.
    EXPECT_EQ(page["nextCursor"], page["excerpts"][2]["citation"]["endOffset"]);

    // A record over 1 MiB fails a page that starts at it.
    std::string huge = codex_item("user", std::string(1048577, 'h'));
    // The project already holds the world's session, so the second transcript needs an id of its
    // own.
    std::string other_session = "0a1b2c3d-0000-4000-8000-0000000000f1";
    auto only = world.link_session(codex_header(other_session) + huge, Provider::Codex, "huge.jsonl");
    EXPECT_EQ(world.answer("read_project_source", world.read(only)),
              "A source record exceeds the supported size. Use a normalized transcript export.");
}

TEST_F(SourcePages, AnOversizedRecordAfterSmallerOnesEndsThePageBeforeIt) {
    std::string small;
    while (small.size() < 1536 * 1024)
        small += R"({"type":"turn_context","payload":{"note":")" + std::string(8000, 'n') + "\"}}\n";
    std::string huge = codex_item("user", std::string(1048577, 'h'));
    std::string bytes = rollout(small + huge);
    auto link = world.link_session(bytes);
    Json page = world.answer_json("read_project_source", world.read(link));
    // After a header alone, a record this large makes the read fail. Here more than 1.5 MiB come
    // before it, so the page ends normally with a cursor at its first byte. A reader has to go by
    // done and nextCursor, since a page may stop without having reached a message.
    EXPECT_EQ(page["nextCursor"], codex_header(world.session_id).size() + small.size());
    EXPECT_FALSE(page["done"]);
}

TEST_F(SourcePages, OnlyAnEventAndItsEchoAreOneExcerptInAnOriginalRollout) {
    // Five records give three excerpts. The event and the item after it merge, the two equal user
    // items both stay because neither is an event, and the item on the analysis channel is left
    // out.
    auto link = world.link_session(rollout(
        codex_event("agent_message", "same text") + codex_item("assistant", "same text") + codex_item("user", "twice") +
        codex_item("user", "twice") +
        R"({"type":"response_item","payload":{"type":"message","role":"assistant","channel":"analysis","content":"hidden"}})"
        "\n"));
    Json page = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(page["excerpts"].size(), 3u) << page.dump();
    EXPECT_EQ(page["excerpts"][0]["text"], "same text");
    EXPECT_EQ(page["excerpts"][1]["text"], "twice");
    EXPECT_EQ(page["excerpts"][2]["text"], "twice");
}

TEST_F(SourcePages, HistoryViewsFollowTheSessionHeader) {
    struct Case {
        // The header line written in front of the transcript; view, complete and note are what the
        // page should report for it.
        std::string header;
        std::string view;
        bool complete;
        Json note;
    };
    // One session per file: a project links each session once.
    auto id_for = [](int n) { return "0a1b2c3d-0000-4000-8000-00000000010" + std::to_string(n); };
    const std::string long_note =
        "Original rollout projected to public user and assistant text. It may differ from the provider's current "
        "visible history; tool output, system prompts and reasoning are omitted.";
    int n = 0;
    // The kind codex-app-server alone makes a history canonical. It counts as complete only for
    // the boolean true, so "yes" gives false, and its note is passed on or is null. The third
    // header has another kind and a note of 2001 characters; the page shows the standard note in
    // its place.
    for (const Case& c : std::vector<Case>{
             {codex_header(id_for(1), {{"brivetSource", {{"kind", "codex-app-server"}, {"complete", true}}}}),
              "canonical", true, nullptr},
             {codex_header(id_for(2),
                           {{"brivetSource", {{"kind", "codex-app-server"}, {"complete", "yes"}, {"note", "n"}}}}),
              "canonical", false, "n"},
             {codex_header(id_for(3), {{"brivetSource", {{"kind", "other"}, {"note", std::string(2001, 'x')}}}}),
              "original_rollout", false, long_note},
             {codex_header(id_for(4)), "original_rollout", false, long_note},
         }) {
        SCOPED_TRACE(c.header);
        // A new file name for each case keeps the transcripts linked before it unchanged.
        auto link = world.link_session(c.header + codex_item("user", "hi"), Provider::Codex,
                                       "view-" + std::to_string(++n) + ".jsonl");
        Json page = world.answer_json("read_project_source", world.read(link));
        EXPECT_EQ(page["historyView"], c.view);
        EXPECT_EQ(page["completeHistoryProjection"], c.complete);
        EXPECT_EQ(page["historyNote"], c.note);
    }
}

TEST_F(SourcePages, ClaudeTranscriptsShowOnlyTheirOwnVisibleMessagesWithProvenance) {
    std::string id = "5e0b7c1d-1111-4222-8333-444455556666";
    auto line = [&](Json record) { return record.dump() + "\n"; };
    // Five records, of which the first and the last are shown. Between them are a side chain, a
    // user record with nothing but a tool result, and a record that names another session.
    std::string bytes =
        line({{"type", "user"},
              {"sessionId", id},
              {"uuid", "u1"},
              {"message", {{"role", "user"}, {"content", "Build it"}}}}) +
        line({{"type", "assistant"}, {"sessionId", id}, {"isSidechain", true}, {"message", {{"content", "side"}}}}) +
        line({{"type", "user"},
              {"sessionId", id},
              {"message", {{"content", Json::array({{{"type", "tool_result"}, {"content", "out"}}})}}}}) +
        line({{"type", "assistant"},
              {"sessionId", "9e0b7c1d-1111-4222-8333-444455556666"},
              {"message", {{"content", "other"}}}}) +
        line(
            {{"type", "assistant"},
             {"sessionId", id},
             {"uuid", "a1"},
             {"parentUuid", "u1"},
             {"message",
              {{"content", Json::array({{{"type", "text"}, {"text", "Done"}}, {{"type", "text"}, {"text", "ok"}}})}}}});
    auto link = world.link_session(bytes, Provider::Claude, id + ".jsonl");
    Json page = world.answer_json("read_project_source", world.read(link));
    ASSERT_EQ(page["excerpts"].size(), 2u) << page.dump();
    EXPECT_EQ(page["historyView"], "original_transcript");
    // The text parts of one message are joined with a line feed into a single excerpt.
    EXPECT_EQ(page["excerpts"][1]["text"], "Done\nok");
    // All four provenance keys are present; turnId and itemId are null because this record has
    // only a uuid and a parentUuid.
    EXPECT_EQ(page["excerpts"][1]["provenance"],
              Json({{"turnId", nullptr}, {"itemId", nullptr}, {"uuid", "a1"}, {"parentUuid", "u1"}}));
}

TEST_F(SourcePages, ASourceThatCannotBeOpenedGivesAnUnavailablePage) {
    auto link = world.link_session(rollout(codex_item("user", "hi")));
    std::filesystem::remove(world.home / "rollout.jsonl");
    // A missing file is reported inside a normal page and not as an error sentence. The page says
    // done, so a reader that follows cursors stops.
    Json page = world.answer_json("read_project_source", world.read(link));
    EXPECT_EQ(page["source"]["state"], "unavailable");
    EXPECT_EQ(page["source"]["reason"], "The linked session file moved or is unavailable.");
    EXPECT_EQ(page["revision"], "");
    EXPECT_EQ(page["excerpts"].size(), 0u);
    EXPECT_EQ(page["historyView"], "unavailable");
    EXPECT_TRUE(page["done"]);
}

TEST_F(SourcePages, AFileThatNowHoldsAnotherSessionOrIsALinkElsewhereIsRefused) {
    auto link = world.link_session(rollout(codex_item("user", "hi")));
    auto path = world.home / "rollout.jsonl";
    // The path is unchanged but the header names another session: a link is bound to the session
    // it was made for, not just to its place on disk.
    brivet::testing::write_file(path, codex_header("0a1b2c3d-0000-4000-8000-000000000002") + codex_item("user", "hi"));
    EXPECT_EQ(world.answer_json("read_project_source", world.read(link))["source"]["reason"],
              "The linked session identity changed. Relink the intended source before reading it.");
    // The target is in the same HOME and holds the right session, so the symbolic link itself is
    // the only thing left to refuse.
    brivet::testing::write_file(world.home / "elsewhere.jsonl", rollout(codex_item("user", "hi")));
    std::filesystem::remove(path);
    std::filesystem::create_symlink(world.home / "elsewhere.jsonl", path);
    EXPECT_EQ(world.answer_json("read_project_source", world.read(link))["source"]["reason"],
              "The linked session file moved or is unavailable.");
}

TEST_F(SourcePages, AFifoInPlaceOfTheTranscriptIsRefusedWithoutWaitingForAWriter) {
    auto link = world.link_session(rollout(codex_item("user", "hi")));
    auto path = world.home / "rollout.jsonl";
    // mkfifo fails when the path already exists, so the transcript has to go first.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the read runs in its
    // own thread and a hang becomes a test failure. The async policy matters: a deferred call
    // would not start until it was waited for.
    auto reading =
        std::async(std::launch::async, [&] { return world.answer_json("read_project_source", world.read(link)); });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waits for a writer of the FIFO";
        // A writer that comes and goes at once lets the stuck read end.
        ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
        // The reading thread uses world and link by reference, so it has to end before the test
        // leaves this scope.
        reading.wait();
        return;
    }
    Json page = reading.get();
    EXPECT_EQ(page["source"]["state"], "unavailable");
    // The reason differs from that of a missing file: the path was found, but what it holds is not
    // a regular file.
    EXPECT_EQ(page["source"]["reason"], "The linked source is not a session file.");
}

TEST_F(SourcePages, ATranscriptOver128MiBIsRefusedAtAnyCursor) {
    auto link = world.link_session(rollout(codex_item("user", "hi")));
    // One byte over the limit, 134217729 in all. Growing the file this way writes no data, so the
    // test stays quick.
    std::filesystem::resize_file(world.home / "rollout.jsonl", 128ull * 1024 * 1024 + 1);  // sparse
    // The size limit answers with an error sentence, unlike a missing file, which gives an
    // unavailable page.
    EXPECT_EQ(world.answer("read_project_source", world.read(link)),
              "The linked source exceeds 128 MiB. Use a bounded transcript export.");
}

TEST_F(SourcePages, ChatLinksAreReadThroughTheirExport) {
    world.owner_says("connect codex://threads/" + world.session_id, "request-2");
    // The arguments name the owner message that holds the same URL, appended just above.
    Json linked = world.answer_json("link_project_source", [&] {
        Json args = world.identity("ada", "request-2");
        args["title"] = "Chat";
        args["url"] = "codex://threads/" + world.session_id;
        return args;
    }());
    std::string link = linked["linkId"];
    Json missing = world.answer_json("read_project_source", world.read(link));
    EXPECT_EQ(missing["source"]["reason"], "The Codex chat could not be exported.");
    world.export_file = world.home / "export.jsonl";
    brivet::testing::write_file(world.export_file, rollout(codex_item("user", "from the export")));
    Json page = world.answer_json("read_project_source", world.read(link));
    EXPECT_EQ(page["excerpts"][0]["text"], "from the export");
    // The export is asked for the URL exactly as it was linked.
    EXPECT_EQ(world.resolved.back(), "codex://threads/" + world.session_id);

    // A world without the resolver can still link a chat; only reading it reports that this is not
    // supported.
    fixtures::SourceWorld unwired(false);
    unwired.owner_says("connect codex://threads/" + unwired.session_id, "request-2");
    Json args = unwired.identity("ada", "request-2");
    args["title"] = "Chat";
    args["url"] = "codex://threads/" + unwired.session_id;
    std::string unread = unwired.answer_json("link_project_source", args)["linkId"];
    EXPECT_EQ(unwired.answer_json("read_project_source", unwired.read(unread))["source"]["reason"],
              "Linked Codex chats cannot be read in this build of Brivet.");
}

TEST_F(SourcePages, AReaderMustBeAssignedAndTheLinkMustBeThere) {
    auto link = world.link_session(rollout(codex_item("user", "hi")));
    Json other = world.read(link);
    // Both ids change, so the missing assignment is the only thing wrong with the request.
    other["brivetId"] = "grace";
    other["actorBrivetId"] = "grace";
    EXPECT_EQ(world.answer("read_project_source", other), "This Brivet is not assigned to that project.");
    // The id is well formed but belongs to no link of the project, so the lookup refuses it and
    // not the argument check.
    EXPECT_EQ(world.answer("read_project_source", world.read(Uuid::random_v4().text())),
              "This source is not linked to the assigned project.");
}

// The second revision of a page is hashed again only when the file's stamp
// moved; a same-size rewrite with its modification time put back still moves
// the change time.
TEST(SourceRevisionNow, AnUnchangedFileKeepsItsRevisionAndAnyWriteIsNoticed) {
    testing::TempDir dir;
    const auto path = dir.path() / "rollout.jsonl";
    testing::write_file(path, "{\"a\":1}\n");
    // One descriptor stays open for the whole test, as it would during a page read. The later
    // checks depend on write_file changing this same file in place: a replacement under the same
    // name would leave the descriptor on the old contents.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    auto first = source_revision(file.get());
    ASSERT_TRUE(first) << first.error().sentence;
    EXPECT_EQ(revision_now(file.get(), *first).value(), first->digest);

    struct stat before {};
    // Keeps the access and modification times so they can be put back after the rewrite.
    ASSERT_EQ(::fstat(file.get(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file system's clock tick
    // Both texts are 8 bytes long, so the size cannot give the change away.
    testing::write_file(path, "{\"a\":2}\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Restores access and modification time. The change time cannot be set this way; the system
    // moves it forward with this very call, which leaves it as the one sign of the rewrite.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto rewritten = source_revision(file.get());
    ASSERT_TRUE(rewritten);
    EXPECT_NE(rewritten->digest, first->digest);
    // Passing the old revision is the point: its stamp no longer fits the file, so the contents
    // are hashed again and the new digest comes back in place of the remembered one.
    EXPECT_EQ(revision_now(file.get(), *first).value(), rewritten->digest);

    // The temporary stream is destroyed at the end of this statement, so the line is flushed to
    // the file before the next check reads it.
    std::ofstream(path, std::ios::app) << "{\"b\":3}\n";
    auto appended = revision_now(file.get(), *rewritten);
    ASSERT_TRUE(appended);
    EXPECT_NE(*appended, rewritten->digest);
}

}  // namespace
}  // namespace brivet::projects
