// Who may run a project tool, listing a project's sources, linking a Codex
// chat the owner wrote, and showing a linked session file.

#include <gtest/gtest.h>

#include "source_fixture.hpp"
#include "support/files.hpp"

namespace brivet::projects {
namespace {

using fixtures::codex_header;
using fixtures::codex_item;

// Sends named tool requests to a test world and checks the reply text, its parsed fields and what
// is left on disk. A test that needs an owner request records it with owner_says under an id and
// passes the same id as the request's source, which is how the tool finds the message. A refusal
// comes back as a plain sentence and a success as JSON. Every test gets a new world, but the steps
// inside one test share it, so links and messages from earlier steps are still there in later
// ones.
constexpr std::string_view chat = "codex://threads/0a1b2c3d-0000-4000-8000-0000000000aa";

class SourceRequests : public ::testing::Test {
protected:
    fixtures::SourceWorld world;

    // The source must be the id given to an owner_says call, and that message must contain the
    // url, or the tool refuses the link. The actor is ada; tests that need another one overwrite
    // the fields of the returned arguments.
    Json link_args(const std::string& url, const std::string& source = "request-1", const std::string& title = "Chat") {
        Json args = world.identity("ada", source);
        args["title"] = title;
        args["url"] = url;
        return args;
    }
};

TEST_F(SourceRequests, OnlyASavedOwnerMessageOfTheConversationAuthorisesATool) {
    using Adjust = std::function<void(chat_history::LocalChatMessage&)>;
    struct Case {
        std::string name;
        // Changes one field of an otherwise acceptable owner message before it is saved, so a
        // refusal can be put down to that field alone.
        Adjust adjust;
        bool passes;
    };
    for (const Case& c : std::vector<Case>{
             {"event depth 1", [](auto& m) { m.event_depth = 1; }, false},
             {"event depth 0", [](auto& m) { m.event_depth = 0; }, true},
             {"working", [](auto& m) { m.status = chat_history::MessageStatus::Working; }, false},
             {"a Brivet's reply", [](auto& m) { m.sender_id = "ada"; }, false},
             {"assistant role", [](auto& m) { m.role = chat_history::MessageRole::Assistant; }, false},
             {"deleted", [](auto& m) { m.deleted = true; }, false},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets its own id, so the one message that passes cannot authorise the cases
        // after it.
        std::string id = "asked " + c.name;
        world.owner_says("list them", id, c.adjust);
        std::string answer = world.answer("list_project_sources", world.identity("ada", id));
        if (c.passes) {
            EXPECT_EQ(Json::parse(answer)["name"], "Apollo");
        } else {
            EXPECT_EQ(answer, "A saved owner request in this conversation is required.");
        }
    }
    // An id with no message behind it gets the same sentence as a message that does not qualify,
    // so the reply does not tell which it was.
    EXPECT_EQ(world.answer("list_project_sources", world.identity("ada", "never-sent")),
              "A saved owner request in this conversation is required.");
}

// The sentence shows which check stopped the request. An overlong, tab-bearing or empty identity
// fails the tool's own check, while a conversation ID or scope with a leading space gets past that
// and is refused by chat storage. A source of " request-1" is well formed but is not trimmed, so
// it matches no saved message.
TEST_F(SourceRequests, ToolIdentitiesAreCheckedBeforeTheJournal) {
    struct Case {
        std::string key;
        Json value;
        std::string sentence;
    };
    for (const Case& c : std::vector<Case>{
             {"sourceId", std::string(257, 's'), "Invalid project tool identity."},
             {"sourceId", "with\ttab", "Invalid project tool identity."},
             {"actorBrivetId", "", "Invalid project tool identity."},
             {"sourceId", " request-1", "A saved owner request in this conversation is required."},
             {"conversationId", " conversation-1", "Local chat storage: invalid conversation ID"},
             {"scope", Json{{"workspaceId", " w"}, {"userId", "u"}, {"apiOrigin", "o"}},
              "Local chat storage: invalid workspace/user/origin scope"},
         }) {
        SCOPED_TRACE(c.key + " " + c.value.dump());
        Json args = world.identity();
        args[c.key] = c.value;
        EXPECT_EQ(world.answer("list_project_sources", args), c.sentence);
    }
    Json bad_project = world.identity();
    bad_project["projectId"] = "not-a-uuid";
    // Only the start of the reply is compared, enough to show that the argument is named.
    EXPECT_TRUE(world.answer("list_project_sources", bad_project).starts_with("invalid args `projectId`"));
}

TEST_F(SourceRequests, ListingGivesTheAssignedProjectsRowsAndRefusesOthers) {
    auto link = world.link_session(codex_header(world.session_id) + codex_item("user", "hi"));
    Json listed = world.answer_json("list_project_sources", world.identity());
    std::vector<std::string> keys;
    for (const auto& item : listed.items()) keys.push_back(item.key());
    // The keys are compared as an ordered list, so adding, dropping or moving one in the reply
    // fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"projectId", "name", "assigned", "briefSaved", "linkCount", "sources",
                                              "directoryGrantCount", "projectDirectoryGrantCount",
                                              "workingDirectoryStatus", "workingDirectoryError", "workingTarget"}));
    EXPECT_EQ(listed["linkCount"], 1);
    EXPECT_EQ(listed["sources"][0]["id"], link);
    // Linking a session records where it is without loading it, so a new link is listed in this
    // state.
    EXPECT_EQ(listed["sources"][0]["state"], "not_loaded");
    EXPECT_EQ(listed["briefSaved"], false);
    EXPECT_EQ(listed["workingDirectoryStatus"], "not_selected");

    // A project that exists but is not assigned to the actor and a project that does not exist get
    // the same sentence, so the reply does not reveal which ids are in use.
    Json unassigned = world.identity("grace");
    EXPECT_EQ(world.answer("list_project_sources", unassigned), "This Brivet is not assigned to that project.");
    Json missing = world.identity();
    missing["projectId"] = Uuid::random_v4().text();
    EXPECT_EQ(world.answer("list_project_sources", missing), "This Brivet is not assigned to that project.");
}

TEST_F(SourceRequests, AChatLinkTheOwnerWroteIsLinkedOnce) {
    // The full stop follows the URL directly and must not be taken as part of it, or the url
    // argument would not match what the owner wrote.
    world.owner_says("Here it is: " + std::string(chat) + ".", "request-2");
    // The spaces around the title are trimmed before it is stored, as the check on the title below
    // shows.
    Json first = world.answer_json("link_project_source", link_args(std::string(chat), "request-2", "  Launch chat "));
    EXPECT_EQ(first["saved"], true);
    EXPECT_EQ(first["read"], false);
    EXPECT_EQ(first["alreadyLinked"], false);
    EXPECT_EQ(first["source"]["title"], "Launch chat");
    EXPECT_EQ(first["source"]["reference"], chat);
    // Taken between the two calls: the repeated request must leave both the bytes and the
    // modification time alone. The time also catches a rewrite with identical content, which the
    // bytes would miss.
    std::string stored = world.file_bytes();
    auto modified = std::filesystem::last_write_time(world.file());

    // The same URL with another title returns the first link's id and keeps the first title;
    // linking again is not a way to rename.
    Json again = world.answer_json("link_project_source", link_args(std::string(chat), "request-2", "Other title"));
    EXPECT_EQ(again["alreadyLinked"], true);
    EXPECT_EQ(again["linkId"], first["linkId"]);
    EXPECT_EQ(again["source"]["title"], "Launch chat");
    EXPECT_EQ(world.file_bytes(), stored);
    EXPECT_EQ(std::filesystem::last_write_time(world.file()), modified);
}

TEST_F(SourceRequests, TheLinkMustBeWrittenByTheOwnerUpToTheRequest) {
    std::string in_parens = "codex://threads/0a1b2c3d-0000-4000-8000-0000000000bb";
    std::string in_angles = "thread://0a1b2c3d-0000-4000-8000-0000000000cc";
    // Brackets around a URL end it just as white space does, and both the codex and the thread
    // scheme are recognised.
    world.owner_says("see (" + in_parens + ") and <" + in_angles + ">", "request-2");
    std::string later = "codex://threads/0a1b2c3d-0000-4000-8000-0000000000dd";
    world.owner_says("and " + later, "request-3");
    EXPECT_EQ(world.answer_json("link_project_source", link_args(in_parens, "request-2"))["alreadyLinked"], false);
    EXPECT_EQ(world.answer_json("link_project_source", link_args(in_angles, "request-2"))["alreadyLinked"], false);
    // The later URL is already saved in this conversation, but it came after request-2, so only
    // requests from request-3 on could use it.
    EXPECT_EQ(world.answer("link_project_source", link_args(later, "request-2")),
              "Connect only a Codex chat URL supplied by the owner before this request.");

    struct Case {
        std::string url;
        std::string sentence;
    };
    // A host reference must occur at most once and have a value. Both URLs go into the owner's
    // message, so the refusal comes from the host check and not from a missing message.
    std::string two_hosts = std::string(chat) + "?hostId=a&hostId=b";
    std::string empty_host = std::string(chat) + "?hostId=";
    world.owner_says(two_hosts + " " + empty_host + " https://example.com/x", "request-4");
    // The ftp address is not in the owner's message, yet it gets the sentence about the form of
    // the link, so the form is checked before the message is searched. The https address was
    // written by the owner and is still refused, as it is no Codex chat.
    for (const Case& c : std::vector<Case>{
             {two_hosts, "Invalid Codex host reference."},
             {empty_host, "Invalid Codex host reference."},
             {"https://example.com/x", "Connect only a Codex chat URL supplied by the owner before this request."},
             {"ftp://example.com", "Enter an HTTP(S) link or a Codex chat link."},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(world.answer("link_project_source", link_args(c.url, "request-4")), c.sentence);
    }
    // This URL is linked already, but the title is checked all the same: 151 characters are one
    // over the limit.
    EXPECT_EQ(world.answer("link_project_source", link_args(in_parens, "request-2", std::string(151, 't'))),
              "Enter valid text up to 150 characters.");
}

TEST_F(SourceRequests, LinkingIsForTheActorsOwnCommittedAssignment) {
    world.owner_says(std::string(chat), "request-2");
    Json for_report = link_args(std::string(chat), "request-2");
    // Only the actor changes, so chief is asking on behalf of ada, which is refused whatever the
    // owner wrote.
    for_report["actorBrivetId"] = "chief";
    auto lock = world.commands_store->lock();  // a manager is refused before the lock is taken
    EXPECT_EQ(world.answer("link_project_source", for_report), "Connect a source only to your own assigned project.");
    lock.reset();

    // The Brivet has to be committed while it is assigned and uncommitted when it asks. The
    // assignment stays in the store, so the later refusal can only come from checking the history
    // again at link time.
    world.committed_brivets.insert("hopper");
    world.changed(
        {{"kind", "assignBrivet"}, {"projectId", world.project_id}, {"brivetId", "hopper"}, {"assigned", true}});
    world.committed_brivets.erase("hopper");  // its history was rewound since
    Json uncommitted = link_args(std::string(chat), "request-2");
    // Both ids are set, so the request passes as the Brivet's own and gets as far as the history
    // check.
    uncommitted["actorBrivetId"] = uncommitted["brivetId"] = "hopper";
    EXPECT_EQ(world.answer("link_project_source", uncommitted), "Brivet configuration has no committed history.");
}

TEST_F(SourceRequests, RevealShowsOnlyALocalSessionFileStillInPlace) {
    auto link = world.link_session(codex_header(world.session_id) + codex_item("user", "hi"));
    // Revealing takes only the scope, project and link; no actor or saved owner message is named.
    Json args = {{"scope", fixtures::scope_json()}, {"projectId", world.project_id}, {"linkId", link}};
    EXPECT_EQ(world.answer("reveal_project_session", args), "null");
    ASSERT_EQ(world.revealed.size(), 1u);
    // The path handed over is the resolved one, so the comparison needs the canonical form too.
    EXPECT_EQ(world.revealed[0], std::filesystem::canonical(world.home / "rollout.jsonl"));

    // The link stays in the store while its file goes away, so the file has to be looked for at
    // each reveal and not just when it is linked.
    std::filesystem::rename(world.home / "rollout.jsonl", world.home / "moved.jsonl");
    EXPECT_EQ(world.answer("reveal_project_session", args), "The source session file moved or was removed.");

    world.owner_says(std::string(chat), "request-2");
    std::string url_link =
        world.answer_json("link_project_source", link_args(std::string(chat), "request-2"))["linkId"];
    // A link that exists but points to a URL and an id that was never linked are answered alike.
    for (const std::string& id : {url_link, Uuid::random_v4().text()}) {
        args["linkId"] = id;
        EXPECT_EQ(world.answer("reveal_project_session", args), "That local session link is unavailable.");
    }
    // Still the single reveal from the start, so none of the refused requests opened anything.
    EXPECT_EQ(world.revealed.size(), 1u);
}

}  // namespace
}  // namespace brivet::projects
