// The checks that tie a job to the owner's request, its Chief of Staff, the
// configured coding tool and a usage reservation; and the worker prompt.

#include "chief_jobs/checks.hpp"

#include <gtest/gtest.h>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace brivet::chief_jobs {
namespace {

using ::brivet::testing::test_scope;
// One sentence serves every refusal, so the caller cannot tell a deleted message from one that
// never existed.
constexpr const char* unknown_request = "A saved human request in this conversation is required.";

TEST(ChiefJobChecks, OnlyASavedTopLevelOwnerMessageIsARequest) {
    ::brivet::testing::TempHome home;
    chat_history::ChatJournal chat_journal;
    // Starts from a message by the owner and applies the change last, so a case can override the
    // sender too. ASSERT_TRUE leaves only this lambda; the test itself carries on after a failed
    // append.
    auto add = [&chat_journal](const std::string& id, auto change) {
        auto m = ::brivet::testing::message(id, 1, "conversation-1");
        m.sender_id = test_scope().user_id;
        change(m);
        ASSERT_TRUE(
            chat_history::chat_history_append(chat_journal, test_scope(), ::brivet::testing::event("e-" + id, m)));
    };
    // Left unchanged, this message sets no event depth itself. It is accepted like "top-level"
    // with depth 0, while depth 1 marks "follow-up" as refused.
    add("plain", [](auto&) {});
    add("working", [](auto& m) { m.status = chat_history::MessageStatus::Working; });
    add("by-brivet", [](auto& m) {
        m.sender_id = "brivet-chief";
        m.role = chat_history::MessageRole::Assistant;
        m.status = chat_history::MessageStatus::Complete;
    });
    add("someone-else", [](auto& m) { m.sender_id = "person-2"; });
    add("follow-up", [](auto& m) { m.event_depth = 1; });
    add("top-level", [](auto& m) { m.event_depth = 0; });
    add("deleted", [](auto& m) {
        m.deleted = true;
        m.deletion = chat_history::DeletionAudit{"user-1", "delete-1"};
    });

    EXPECT_EQ(owner_message(chat_journal, test_scope(), "conversation-1", "plain").value().body, "Hello plain");
    EXPECT_TRUE(owner_message(chat_journal, test_scope(), "conversation-1", "top-level"));
    // "never-sent" was not added above, so it covers an id the journal does not know.
    for (const char* refused : {"working", "by-brivet", "someone-else", "follow-up", "deleted", "never-sent"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(owner_message(chat_journal, test_scope(), "conversation-1", refused).error().sentence,
                  unknown_request);
    }
    // The id exists, but in another conversation; a message counts only in the conversation it was
    // saved in.
    EXPECT_EQ(owner_message(chat_journal, test_scope(), "conversation-2", "plain").error().sentence, unknown_request);
}

// No model at all is valid, but an empty string is not. The length limit is inclusive: 256
// characters pass and 257 fail.
TEST(ChiefJobChecks, ModelsMustBeCleanIdentifiers) {
    EXPECT_TRUE(validate_model(std::nullopt));
    EXPECT_TRUE(validate_model(std::string(256, 'm')));
    EXPECT_TRUE(validate_model("gpt-5 codex"));
    // An inner space is allowed, as in "gpt-5 codex", but not one at either end. The escaped bytes
    // are the control character U+0085, the ideographic space U+3000, and a byte that can never
    // occur in UTF-8, so checking ASCII alone would not be enough.
    for (const std::string& refused :
         {std::string(257, 'm'), std::string("m "), std::string(" m"), std::string(""), std::string("m\tx"),
          std::string("m\xc2\x85"), std::string("m\xe3\x80\x80"), std::string("\xff")}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(validate_model(refused).error().sentence, "Invalid coding model.");
    }
}

TEST(ChiefJobChecks, TheJobMustUseTheConfiguredCodingTool) {
    const std::string enable = "Enable Codex or Claude in this Brivet's Tools before starting workspace coding.";
    const std::string invalid = "Invalid saved coding tool.";
    const std::string changed =
        "The coding tool configuration changed. Reload this Brivet before starting workspace coding.";
    struct Case {
        Json configuration;
        CodingAgent agent;
        std::optional<std::string> model;
        std::string sentence;  // empty: accepted
    };
    const auto codex = CodingAgent::Codex;
    const auto claude = CodingAgent::Claude;
    // A "tools" key decides alone, even when null or empty: the first case is refused although
    // "brain" and "soul" both name claude. Without it, a "brain" of "claude" wins over "soul" and
    // brings "brainModel" along; any other brain leaves the choice to a "soul" starting with
    // "cli:". Failing that, codex without a model is expected. In the list with two tools the
    // malformed second entry does no harm after a matching first, and an empty model there equals
    // none.
    for (const auto& c : std::initializer_list<Case>{
             {Json{{"tools", Json::array()}, {"soul", "cli:claude"}, {"brain", "claude"}}, claude, {}, enable},
             {Json{{"tools", nullptr}}, codex, {}, enable},
             {Json{{"tools", Json::array({"codex"})}}, codex, {}, invalid},
             {Json{{"tools", Json::array({Json{{"tool", "gemini"}}})}}, codex, {}, invalid},
             {Json{{"tools", Json::array({Json{{"tool", "claude"}, {"model", "m"}}})}}, claude, "m", ""},
             {Json{{"tools", Json::array({Json{{"tool", "claude"}, {"model", "m"}}})}}, claude, {}, changed},
             {Json{{"tools", Json::array({Json{{"tool", "claude"}, {"model", "m"}}})}}, codex, "m", changed},
             {Json{{"tools", Json::array({Json{{"tool", "codex"}, {"model", ""}}, Json{{"tool", 5}}})}}, codex, {}, ""},
             {Json{{"brain", "claude"}, {"brainModel", "opus"}, {"soul", "cli:codex"}}, claude, "opus", ""},
             {Json{{"brain", "gpt-5"}, {"soul", "cli:claude"}}, claude, {}, ""},
             {Json{{"soul", "cli:codex"}}, codex, {}, ""},
             {Json{{"soul", "cli:claude"}}, claude, {}, ""},
             {Json{{"soul", "cli:claude"}}, codex, {}, changed},
             {Json{{"soul", "openai/gpt-5"}}, codex, {}, ""},
             {Json::object(), codex, {}, ""},
             {Json::object(), claude, {}, changed},
             {Json::object(), codex, "m", changed},
         }) {
        SCOPED_TRACE(c.configuration.dump() + " " + std::string(to_string(c.agent)));
        auto checked = validate_worker_configuration(c.configuration, c.agent, c.model);
        // An accepted configuration maps to the empty string, so one comparison covers both
        // outcomes.
        EXPECT_EQ(checked ? "" : checked.error().sentence, c.sentence);
    }
}

// The id is derived from the source message, so tests can compute the id of another job the same
// way. The context is a raw string: its \n is a backslash and an n, as JSON text needs, not a line
// break.
Job sample_job() {
    Job job;
    job.id = job_id_for("message-1");
    job.scope = test_scope();
    job.conversation_id = "conversation-1";
    job.source_id = "message-1";
    job.chief_id = "brivet-chief";
    job.context = R"([{"senderId":"user-1","body":"line one\nline two"}])";
    return job;
}

TEST(ChiefJobChecks, JobsAnswerOnlyToTheirOwnScopeConversationAndChief) {
    const Job job = sample_job();
    EXPECT_TRUE(require_job_scope(job, test_scope(), "conversation-1", "brivet-chief", job.id));
    ChatScope other = test_scope();
    other.api_origin = "https://other.example.test";
    // Each row changes exactly one of the four values from the accepted call above, so each check
    // is shown to refuse by itself. The first row differs only in the API origin.
    for (const auto& [scope, conversation, chief, id] :
         std::initializer_list<std::tuple<ChatScope, std::string, std::string, std::string>>{
             {other, "conversation-1", "brivet-chief", job.id},
             {test_scope(), "conversation-2", "brivet-chief", job.id},
             {test_scope(), "conversation-1", "brivet-other", job.id},
             {test_scope(), "conversation-1", "brivet-chief", job_id_for("message-2")},
         }) {
        EXPECT_EQ(require_job_scope(job, scope, conversation, chief, id).error().sentence,
                  "This Chief of Staff has no such job in this conversation.");
    }
}

TEST(ChiefJobChecks, APermitOfAnotherBrivetOrScopeIsRefusedBeforeAdmission) {
    ::brivet::testing::TempHome home;
    const Job job = sample_job();
    // The scope matches and only the Brivet differs; the next permit reverses this, keeping the
    // Brivet and changing the workspace.
    brivet_usage::UsagePermit permit{test_scope(), "brivet-other", "chief-code-1"};
    EXPECT_EQ(authorize(job, permit).error().sentence, "The usage reservation belongs to another Brivet or workspace.");
    permit = {{"workspace 2", "user-1", test_scope().api_origin}, "brivet-chief", "chief-code-1"};
    EXPECT_EQ(authorize(job, permit).error().sentence, "The usage reservation belongs to another Brivet or workspace.");
    // The right owner reaches admission, which knows no such reservation.
    permit = {test_scope(), "brivet-chief", "chief-code-1"};
    // The different sentence shows the order of checks: ownership is settled first, and only a
    // matching permit is looked up as a reservation.
    EXPECT_EQ(authorize(job, permit).error().sentence, "Missing usage reservation.");
}

TEST(ChiefJobChecks, ThePromptQuotesTheRequestAndTaskAndEmbedsTheContext) {
    Job job = sample_job();
    // The request contains a quote, a backslash and a newline, the characters that could break out
    // of its place in the prompt if it were not encoded as a JSON string.
    auto prompt = worker_prompt("Fix \"the\" C:\\path\nplease", job).value();
    const std::string paragraph_start = "You are the Workspace Code worker for the Brivet desktop application. ";
    const std::string paragraph_end =
        "In your final reply report the changes, exact checks and results, and anything that remains unverified.";
    ASSERT_TRUE(prompt.starts_with(paragraph_start));
    // Compares everything after the instructions. The request appears escaped on one line, the
    // unset task becomes null, and the context is inserted as it stands because it is already
    // JSON; encoding it again would double its backslashes.
    EXPECT_EQ(prompt.substr(prompt.find(paragraph_end) + paragraph_end.size()),
              "\n\nOriginal owner request (JSON string):\n"
              "\"Fix \\\"the\\\" C:\\\\path\\nplease\"\n\n"
              "Resolved coding task (JSON string or null):\nnull\n\n"
              "Recent same-channel context (JSON data):\n"
              "[{\"senderId\":\"user-1\",\"body\":\"line one\\nline two\"}]");
    // The first newline comes directly after the closing sentence, so the instructions form a
    // single unbroken paragraph.
    EXPECT_EQ(prompt.find('\n'), prompt.find(paragraph_end) + paragraph_end.size());

    job.task = "Fix it – für alle";
    EXPECT_NE(worker_prompt("r", job).value().find("(JSON string or null):\n\"Fix it – für alle\"\n\n"),
              std::string::npos);
}

}  // namespace
}  // namespace brivet::chief_jobs
