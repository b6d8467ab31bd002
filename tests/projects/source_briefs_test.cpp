// Saving a project brief backed by citations of transcript records: every
// citation is read and hashed again, and a project changed meanwhile is not
// overwritten.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/crypto.hpp"
#include "projects/store.hpp"
#include "source_fixture.hpp"
#include "support/files.hpp"

namespace brivet::projects {
namespace {

using fixtures::codex_event;
using fixtures::codex_header;
using fixtures::codex_item;

// Each test starts with a linked four-record transcript that has been read once, so excerpts holds
// real citations to use as they are or to damage one field at a time.
class SourceBriefs : public ::testing::Test {
protected:
    fixtures::SourceWorld world;
    std::string bytes;
    std::string link;
    Json excerpts;

    SourceBriefs() {
        // The event and the assistant item carry the same text, so a page shows them as one
        // excerpt, cited at the event. The assistant record therefore lies between the end of
        // excerpt 0 and the start of excerpt 1.
        bytes = codex_header(world.session_id) + codex_event("agent_message", "We ship on Friday.") +
                codex_item("assistant", "We ship on Friday.") + codex_item("user", "Tests first.");
        link = world.link_session(bytes);
        // answer_json throws when the command answers with an error sentence, so a failed read
        // stops the test here, before its body runs.
        excerpts = world.answer_json("read_project_source", world.read(link))["excerpts"];
    }

    Json save_args(const Json& citations, const std::string& brief = "Ship Friday, tests first.") {
        Json args = world.identity();
        args["brief"] = brief;
        args["citations"] = citations;
        return args;
    }

    // Offsets form a half-open byte range into the transcript. Without a digest the hash is
    // computed from that range, so a refusal then has another cause than the hash. A range that
    // leaves the file needs an explicit digest, because substr would shorten it silently.
    Json citation(std::uint64_t offset, std::uint64_t end, std::string digest = "") {
        if (digest.empty()) digest = crypto::sha256_hex(bytes.substr(offset, end - offset));
        return Json{{"linkId", link}, {"offset", offset}, {"endOffset", end}, {"sha256", digest}};
    }

    // Loads the project file again on each call, so the checks see what was persisted and not what
    // a command answered.
    Projects stored() { return *load(world.file()); }
};

TEST_F(SourceBriefs, CitationsFromAPageSaveTheTrimmedBrief) {
    ASSERT_EQ(excerpts.size(), 2u);  // the echo of the event is not shown...
    Json citations = {excerpts[0]["citation"], excerpts[1]["citation"]};
    // 12003 bytes go in, over the limit of 12000, but the two leading spaces and the line feed are
    // trimmed before the length is judged.
    std::string brief = "  " + std::string(12000, 'b') + "\n";
    Json saved = world.answer_json("save_project_brief", save_args(citations, brief));
    EXPECT_EQ(saved, Json({{"projectId", world.project_id},
                           {"saved", true},
                           {"brief", std::string(12000, 'b')},
                           {"citations", citations}}));
    auto project = stored().projects.front();
    EXPECT_EQ(project.description, std::string(12000, 'b'));
    ASSERT_EQ(project.brief_citations.size(), 2u);
    EXPECT_EQ(project.brief_citations[1].sha256, citations[1]["sha256"]);

    // ...but its record is a message, so citing it is fine; and records added
    // to the transcript later leave earlier citations valid.
    std::uint64_t echo = excerpts[0]["citation"]["endOffset"];
    std::uint64_t echo_end = excerpts[1]["citation"]["offset"];
    // Appending changes the revision of the whole file but no byte inside the cited ranges, and a
    // citation is checked against its own range alone.
    brivet::testing::write_file(world.home / "rollout.jsonl", bytes + codex_item("user", "later"));
    // A citation may also be an array in the order link, offset, end, digest, and both forms may
    // stand in one list.
    Json as_array = Json::array({link, echo, echo_end, crypto::sha256_hex(bytes.substr(echo, echo_end - echo))});
    EXPECT_EQ(world.answer_json("save_project_brief", save_args({as_array, excerpts[0]["citation"]}))["saved"], true);
}

TEST_F(SourceBriefs, CitationsThatNoLongerMatchAreRefusedAndNothingIsSaved) {
    // Comparing the raw file at the end also catches a save that rewrites the file with the same
    // project data in another form.
    std::string before = world.file_bytes();
    std::uint64_t offset = excerpts[1]["citation"]["offset"], end = excerpts[1]["citation"]["endOffset"];
    std::string digest = excerpts[1]["citation"]["sha256"];
    std::string upper = digest;
    // The result still has 64 characters, so it passes as a well-formed digest and fails only in
    // the comparison, which is case-sensitive.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::uint64_t header = codex_header(world.session_id).size();
    struct Case {
        std::string name;
        Json citation;
        std::string sentence;
    };
    const std::string invalid = "Invalid source citation. Use the exact citation returned by a source read.";
    const std::string changed = "The cited source changed. Read it again before saving the brief.";
    // Cases without a digest get the correct hash of their range, so "mid-record", "the header"
    // and "two records" fail for where they point. The range of 1048577 bytes is one over 1 MiB
    // and also runs past this short file, yet it is called invalid and not changed: the limit on
    // the range is judged first.
    for (const Case& c : std::vector<Case>{
             {"upper-case digest", citation(offset, end, upper), changed},
             {"another digest", citation(offset, end, std::string(64, '0')), changed},
             {"empty range", citation(offset, offset, digest), invalid},
             {"over 1 MiB", citation(0, 1048577, digest), invalid},
             {"short digest", citation(offset, end, digest.substr(1)), invalid},
             {"mid-record", citation(offset + 3, end), "The source cursor is not a record boundary."},
             {"past the end", citation(offset, bytes.size() + 10, digest), changed},
             {"the header", citation(0, header), "The citation does not reference user or assistant source text."},
             {"two records", citation(excerpts[0]["citation"]["endOffset"], end),
              "The citation is not a transcript record."},
             {"other link",
              Json{{"linkId", Uuid::random_v4().text()}, {"offset", offset}, {"endOffset", end}, {"sha256", digest}},
              "A citation is not linked to this project."},
         }) {
        SCOPED_TRACE(c.name);
        // The bad citation follows a valid one, so a single failure has to refuse the whole save.
        EXPECT_EQ(world.answer("save_project_brief", save_args({excerpts[0]["citation"], c.citation})), c.sentence);
    }
    EXPECT_EQ(world.file_bytes(), before);
}

TEST_F(SourceBriefs, TheArgumentsAreCheckedBeforeAnyTranscriptIsOpened) {
    Json citation_one = excerpts[0]["citation"];
    // An unknown field is refused and not ignored. The array form below fails too, since it has
    // three entries and lacks the digest.
    Json extra = citation_one;
    extra["note"] = "x";
    EXPECT_TRUE(
        world.answer("save_project_brief", save_args(Json::array({extra}))).starts_with("invalid args `citations`"));
    EXPECT_TRUE(world.answer("save_project_brief", save_args(Json::array({Json::array({link, 1, 2})})))
                    .starts_with("invalid args `citations`"));

    std::filesystem::remove(world.home / "rollout.jsonl");  // any opening would now fail
    const std::string count = "A sourced project brief needs 1\u201332 verified citations.";
    EXPECT_EQ(world.answer("save_project_brief", save_args(Json::array())), count);
    // The limit counts entries, so 33 copies of one valid citation are one too many.
    EXPECT_EQ(world.answer("save_project_brief", save_args(Json(std::vector<Json>(33, citation_one)))), count);
    EXPECT_EQ(world.answer("save_project_brief", save_args(Json::array({citation_one}), std::string(12001, 'b'))),
              "Enter valid text up to 12000 characters.");
    // Both ids change together, so the refusal comes from the missing assignment and not from an
    // actor that differs from the Brivet.
    Json unassigned = save_args(Json::array({citation_one}));
    unassigned["brivetId"] = unassigned["actorBrivetId"] = "grace";
    EXPECT_EQ(world.answer("save_project_brief", unassigned), "This Brivet is not assigned to that project.");
    // With all arguments in order the same call does reach the missing file, which shows that the
    // answers above came without opening it.
    EXPECT_EQ(world.answer("save_project_brief", save_args(Json::array({citation_one}))),
              "The linked session file moved or is unavailable.");
}

TEST_F(SourceBriefs, NotesEditedWhileCitationsAreVerifiedAreKept) {
    world.owner_says("codex://threads/" + world.session_id, "request-2");
    Json args = world.identity("ada", "request-2");
    args["title"] = "Chat";
    args["url"] = "codex://threads/" + world.session_id;
    std::string chat_link = world.answer_json("link_project_source", args)["linkId"];
    // The export answers with the transcript the fixture already wrote, whose header carries the
    // session id in the chat URL.
    world.export_file = world.home / "rollout.jsonl";
    Json page = world.answer_json("read_project_source", world.read(chat_link));
    ASSERT_FALSE(page["excerpts"].empty());

    // Set only after the page was read, so the edit happens inside the save: verifying a chat
    // citation asks for the export, and the export runs this hook first.
    world.during_export = [&] {
        world.changed(
            {{"kind", "update"}, {"projectId", world.project_id}, {"name", "Apollo"}, {"description", "mine"}});
    };
    EXPECT_EQ(world.answer("save_project_brief", save_args(Json::array({page["excerpts"][0]["citation"]}))),
              "The project changed while the brief was being verified. Read the current project before saving again.");
    EXPECT_EQ(stored().projects.front().description, "mine");
    EXPECT_TRUE(stored().projects.front().brief_citations.empty());
}

}  // namespace
}  // namespace brivet::projects
