// The job record and its two JSON forms.

#include "chief_jobs/job.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/json_writer.hpp"

namespace brivet::chief_jobs {
namespace {

// Agent, attempt and status are left at their defaults, which the first test below pins as codex,
// 1 and queued.
Job new_job() {
    Job job;
    job.id = job_id_for("message-1");
    job.scope = {"workspace-1", "owner", "https://api.example.test"};
    job.conversation_id = "conversation-1";
    job.source_id = "message-1";
    job.chief_id = "brivet-chief";
    job.context = R"([{"senderId":"owner","body":"the build is red"}])";
    return job;
}

TEST(ChiefJobRecord, InterfaceFormKeepsItsKeysAndNeverTheContext) {
    Job job = new_job();
    // Comparing the written text pins the order of keys as well as their values. An unset model or
    // task is left out, whereas an unset checkout, base or result is written as null.
    EXPECT_EQ(
        json::write(job_json(job).value()),
        R"({"id":")" + job.id +
            R"(","scope":{"workspaceId":"workspace-1","userId":"owner","apiOrigin":"https://api.example.test"},)"
            R"("conversationId":"conversation-1","sourceId":"message-1","chiefId":"brivet-chief","agent":"codex",)"
            R"("attempt":1,"status":"queued","checkout":null,"base":null,"result":null,"retrySources":[]})");

    job.agent = CodingAgent::Claude;
    job.model = "sonnet";
    job.task = "Fix the build";
    job.status = Status::Cancelling;
    job.attempt = 2;
    job.checkout = "/data/chief-jobs/a/b/" + job.id + "/attempt-2";
    job.base = std::string(40, 'a');
    job.result = "Cancelled.";
    job.retry_sources = {"message-2"};
    auto written = job_json(job).value();
    // The keys are collected in iteration order, so this also fixes where the two optional ones
    // appear: model after agent, task after status.
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "scope", "conversationId", "sourceId", "chiefId", "agent", "model",
                                        "attempt", "status", "task", "checkout", "base", "result", "retrySources"}));
    EXPECT_EQ(written["status"], "cancelling");
    // The path is written in its native form, without any rewriting on the way.
    EXPECT_EQ(written["checkout"], job.checkout->native());
}

TEST(ChiefJobRecord, StoredFormHoldsTheContextOnceBesideTheJobAndReadsBack) {
    Job job = new_job();
    // Quotes and a line break in the task have to survive escaping and come back equal in the
    // comparison below.
    job.task = "Fix \"it\"\n";
    job.status = Status::Interrupted;
    auto text = stored_text(job).value();
    // The context is a JSON text stored as a string, so its own quotes are escaped. It stands
    // after the job object, not within it.
    EXPECT_TRUE(text.starts_with(R"({"job":{"id":")"));
    EXPECT_TRUE(text.ends_with(R"(,"context":"[{\"senderId\":\"owner\",\"body\":\"the build is red\"}]"})"));
    // The first and the last occurrence being the same one proves that the key is written once.
    EXPECT_EQ(text.find("\"context\""), text.rfind("\"context\""));
    EXPECT_EQ(read_stored_text(text), job);
    // White space after the document is accepted; a second JSON value there is refused in the next
    // test.
    EXPECT_EQ(read_stored_text(text + " \n"), job);
}

TEST(ChiefJobRecord, ReadingFillsDefaultsIgnoresUnknownKeysAndRefusesFaults) {
    const std::string scope = R"({"workspaceId":"w","userId":"u","apiOrigin":"o"})";
    // Extra members are spliced into the job object after its status. The context is inserted as
    // raw JSON, so a case can make it null or smuggle in a second context key after it.
    auto stored = [&](const std::string& members, const std::string& context = R"("ctx")") {
        return R"({"job":{"id":"0123456789abcdef0123","scope":)" + scope +
               R"(,"conversationId":"c","sourceId":"s","chiefId":"k","attempt":3,"status":"failed")" + members +
               R"(},"context":)" + context + "}";
    };
    // The unknown key holds an object, not just a simple value, and is still skipped. The absent
    // agent reads as Codex.
    auto minimal = read_stored_text(stored(R"(,"later":{"any":1})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->agent, CodingAgent::Codex);
    EXPECT_TRUE(minimal->retry_sources.empty());
    EXPECT_EQ(minimal->context, "ctx");
    EXPECT_FALSE(minimal->model || minimal->task || minimal->checkout || minimal->base || minimal->result);
    // For these optional members null means the same as absent; retrySources below may be absent
    // but not null.
    EXPECT_TRUE(read_stored_text(stored(R"(,"model":null,"checkout":null)")));

    // A repeated key is a fault even when both values agree, as with the second "failed" status.
    // The others are an unknown agent, wrong types, a null context, trailing content, and missing
    // members.
    for (const std::string& refused : {
             stored(R"(,"agent":"gemini")"),
             stored(R"(,"status":"failed")"),
             stored(R"(,"attempt":"3")"),
             stored(R"(,"retrySources":null)"),
             stored(R"(,"model":5)"),
             stored("", "null"),
             stored("") + "{}",
             std::string(R"({"job":{"id":"x"},"context":""})"),
             std::string(R"({"context":""})"),
             stored("", R"("ctx","context":"again")"),
         }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(read_stored_text(refused));
    }
    // Only a job id names a job: the job's file and its attempts' runs are made from it.
    for (const std::string id : {"../x", "0123456789ABCDEF0123", "0123456789abcdef012", "0123456789abcdef01234"}) {
        SCOPED_TRACE(id);
        std::string text = stored("");
        // The 20 characters of the valid id are swapped for a path that climbs out, capitals, 19
        // digits and 21 digits, while the rest of the record stays readable. The id is then the
        // sole cause of refusal.
        text.replace(text.find("0123456789abcdef0123"), 20, id);
        EXPECT_FALSE(read_stored_text(text));
    }
}

TEST(ChiefJobRecord, TextsThatAreNotUtf8CannotBeEncoded) {
    Job job = new_job();
    // The byte \xff occurs in no UTF-8 text, yet Linux allows it in a file name. Both forms report
    // an error instead of writing an altered path.
    job.checkout = std::string("/data/\xff/attempt-1");
    EXPECT_EQ(job_json(job).error().sentence, "Could not encode the job.");
    EXPECT_EQ(stored_text(job).error().sentence, "Could not encode the job.");
}

TEST(ChiefJobRecord, IdsComeFromTheOwnerMessage) {
    // The same message gives the same id, so an id can be worked out again from the message
    // without being looked up.
    EXPECT_EQ(job_id_for("message-1"), job_id_for("message-1"));
    EXPECT_NE(job_id_for("message-1"), job_id_for("message-2"));
    EXPECT_EQ(job_id_for("abc"), "ba7816bf8f01cfea4141");  // SHA-256 of "abc", cut to 20
    // An id is exactly 20 lower-case hexadecimal digits: 19 and 21 fail on length, "A" on case and
    // "g" on the alphabet.
    for (const auto& [id, valid] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"0123456789abcdef0123", true},
             {"0123456789abcdef012", false},
             {"0123456789abcdef01234", false},
             {"0123456789Abcdef0123", false},
             {"0123456789abcdef012g", false},
         }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(is_job_id(id), valid);
    }
    Job job = new_job();
    // The attempt number is part of the run id, so a retry of the same job gets a different run;
    // attempt 4 ends in "-4".
    job.attempt = 4;
    EXPECT_EQ(run_id(job), "chief-job-" + job.id + "-4");
}

}  // namespace
}  // namespace brivet::chief_jobs
