/*
 * Turns a job into JSON and back, and derives the ids built from it. job_json makes the interface
 * form, and stored_text wraps that form with the context beside it; read_job and read_stored_text
 * go the other way. Fields are read through required and optional_text, which put the key in front
 * of a fault, and the first fault ends the read. Nothing here keeps state between calls, so the
 * writer and the reader agree only through the key names and status words they share.
 */
#include "chief_jobs/job.hpp"

#include <array>
#include <limits>
#include <utility>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"

namespace brivet::chief_jobs {
namespace {

// Used in both directions, by to_string and read_status. A new status needs a row here, a larger
// array size and its word in the list that read_status puts in its fault; without the row it would
// be written as "queued".
constexpr std::array<std::pair<Status, std::string_view>, 7> status_words = {{
    {Status::Queued, "queued"},
    {Status::Running, "running"},
    {Status::Cancelling, "cancelling"},
    {Status::Finished, "finished"},
    {Status::Failed, "failed"},
    {Status::Cancelled, "cancelled"},
    {Status::Interrupted, "interrupted"},
}};

std::unexpected<json::Fault> fault(std::string text) { return std::unexpected(std::move(text)); }

// A missing key and an explicit null both read as no value. A value of another type is a fault,
// not an absence, so a number under `model` refuses the whole job.
json::Read<std::optional<std::string>> optional_text(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    auto text = json::read_string(*found);
    if (!text) return fault("`" + std::string(key) + "`: " + text.error());
    return std::optional<std::string>(std::move(*text));
}

// Takes the reader's own value type as its result, so one helper serves strings, numbers, scopes
// and statuses. Null counts as missing. Faults gain the key in front: a bad word under `status`
// reads "`status`: unknown variant ...".
template <class Reader>
auto required(const Json& object, std::string_view key, Reader reader)
    -> json::Read<typename std::invoke_result_t<Reader, const Json&>::value_type> {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return fault("missing field `" + std::string(key) + "`");
    auto value = reader(*found);
    if (!value) return fault("`" + std::string(key) + "`: " + value.error());
    return std::move(*value);
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

std::string_view to_string(Status status) {
    for (const auto& [value, word] : status_words) {
        if (value == status) return word;
    }
    // Reached only by a value that has no row in the table.
    return "queued";
}

std::string_view to_string(CodingAgent agent) { return agent == CodingAgent::Claude ? "claude" : "codex"; }

// A job that is being cancelled is still active: its attempt has not ended yet. reconcile in the
// queue relies on this to mark as interrupted an active job that no worker or queue entry holds.
bool is_active(Status status) {
    return status == Status::Queued || status == Status::Running || status == Status::Cancelling;
}

// The match is exact, so "Queued" or a word with a space around it is a fault, and no status is
// assumed in its place.
json::Read<Status> read_status(const Json& value) {
    auto word = TRY(json::read_string(value));
    for (const auto& [status, text] : status_words) {
        if (text == word) return status;
    }
    return fault("unknown variant `" + word +
                 "`, expected one of `queued`, `running`, `cancelling`, `finished`, `failed`, `cancelled`, "
                 "`interrupted`");
}

json::Read<CodingAgent> read_agent(const Json& value) {
    auto word = TRY(json::read_string(value));
    if (word == "codex") return CodingAgent::Codex;
    if (word == "claude") return CodingAgent::Claude;
    return fault("unknown variant `" + word + "`, expected `codex` or `claude`");
}

json::Read<Control> read_control(const Json& value) {
    auto word = TRY(json::read_string(value));
    if (word == "status") return Control::Status;
    if (word == "cancel") return Control::Cancel;
    if (word == "retry") return Control::Retry;
    return fault("unknown variant `" + word + "`, expected one of `status`, `cancel`, `retry`");
}

// Upper-case hex is refused, so an id has one spelling only. With no "/" or "." among the accepted
// characters, an id cannot act as a path of its own.
bool is_job_id(std::string_view text) {
    if (text.size() != 20) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Depends on the source id alone, so the same message gives the same id after a restart too.
// Twenty hex digits keep 80 of the digest's 256 bits.
std::string job_id_for(std::string_view source_id) { return crypto::sha256_hex(source_id).substr(0, 20); }

// Job "0123456789abcdef0123" on attempt 2 gives "chief-job-0123456789abcdef0123-2"; each retry
// with a new attempt number thus has its own key.
std::string run_id(const Job& job) { return "chief-job-" + job.id + "-" + std::to_string(job.attempt); }

Result<Json> job_json(const Job& job) {
    // The writer would quietly replace bytes that are not UTF-8; a job must
    // read back exactly as it was saved.
    auto is_text = [](std::string_view text) { return utf8::is_valid(text); };
    // Covers the texts written below; the context is left to stored_text, as it is not part of
    // this form. A new text field must be added here as well as to the object.
    bool writable = is_text(job.id) && is_text(job.conversation_id) && is_text(job.source_id) &&
                    is_text(job.chief_id) && is_text(job.scope.workspace_id) && is_text(job.scope.user_id) &&
                    is_text(job.scope.api_origin) && (!job.model || is_text(*job.model)) &&
                    (!job.task || is_text(*job.task)) && (!job.checkout || is_text(job.checkout->native())) &&
                    (!job.base || is_text(*job.base)) && (!job.result || is_text(*job.result));
    for (const auto& source : job.retry_sources) writable = writable && is_text(source);
    if (!writable) return fail("Could not encode the job.");

    Json value = Json::object();
    value["id"] = job.id;
    value["scope"] = workspace_scope_json(job.scope);
    value["conversationId"] = job.conversation_id;
    value["sourceId"] = job.source_id;
    value["chiefId"] = job.chief_id;
    value["agent"] = to_string(job.agent);
    if (job.model) value["model"] = *job.model;
    value["attempt"] = job.attempt;
    value["status"] = to_string(job.status);
    if (job.task) value["task"] = *job.task;
    value["checkout"] = job.checkout ? Json(job.checkout->native()) : Json(nullptr);
    value["base"] = optional_json(job.base);
    value["result"] = optional_json(job.result);
    Json sources = Json::array();
    for (const auto& source : job.retry_sources) sources.push_back(source);
    value["retrySources"] = std::move(sources);
    return value;
}

// Stops at the first fault and returns no partly filled job. Values are checked one by one;
// whether they fit together, such as a finished job having a result, is not looked at.
json::Read<Job> read_job(const Json& value) {
    if (!value.is_object()) return fault(json::invalid_type(value, "a job object"));
    Job job;
    job.id = TRY(required(value, "id", json::read_string));
    // The id names the job's file and its attempts' runs: anything else could
    // reach beyond the job's directory and no command could name the job.
    if (!is_job_id(job.id)) return fault("`id`: not a job id");
    job.scope = TRY(required(value, "scope", chat_history::read_chat_scope));
    job.conversation_id = TRY(required(value, "conversationId", json::read_string));
    job.source_id = TRY(required(value, "sourceId", json::read_string));
    job.chief_id = TRY(required(value, "chiefId", json::read_string));
    // Without the key, or with null, the job keeps the default agent of the struct, Codex. An
    // unknown word is still a fault.
    if (auto agent = value.find("agent"); agent != value.end() && !agent->is_null()) {
        job.agent = TRY(read_agent(*agent));
    }
    job.model = TRY(optional_text(value, "model"));
    auto attempt = TRY(required(value, "attempt", json::read_u64));
    // Checked before narrowing: 4294967296 would otherwise become attempt 0.
    if (attempt > std::numeric_limits<std::uint32_t>::max()) return fault("`attempt`: out of range");
    job.attempt = static_cast<std::uint32_t>(attempt);
    job.status = TRY(required(value, "status", read_status));
    // A `context` inside the object is taken when there is one and is empty otherwise. job_json
    // never writes it, and read_stored_text replaces whatever was read here.
    job.context = TRY(optional_text(value, "context")).value_or("");
    job.task = TRY(optional_text(value, "task"));
    if (auto checkout = TRY(optional_text(value, "checkout"))) job.checkout = std::filesystem::path(*checkout);
    job.base = TRY(optional_text(value, "base"));
    job.result = TRY(optional_text(value, "result"));
    // A missing list leaves the sources empty, but null is refused here, unlike in the optional
    // texts above.
    if (auto sources = value.find("retrySources"); sources != value.end()) {
        if (!sources->is_array()) return fault("`retrySources`: " + json::invalid_type(*sources, "a sequence"));
        for (const auto& source : *sources) job.retry_sources.push_back(TRY(json::read_string(source)));
    }
    return job;
}

// The context needs its own UTF-8 check because job_json does not see it; both refusals give the
// same message.
Result<std::string> stored_text(const Job& job) {
    auto job_value = TRY(job_json(job));
    if (!utf8::is_valid(job.context)) return fail("Could not encode the job.");
    Json stored = Json::object();
    stored["job"] = std::move(job_value);
    stored["context"] = job.context;
    return json::write(stored);
}

// Both keys must be there and the context must be a string, though it may be empty. Each failure,
// from broken JSON to a bad field, gives the same empty result, so the reason is not passed on.
std::optional<Job> read_stored_text(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document || !document->is_object()) return std::nullopt;
    auto job_value = document->find("job");
    auto context = document->find("context");
    if (job_value == document->end() || context == document->end() || !context->is_string()) return std::nullopt;
    auto job = read_job(*job_value);
    if (!job) return std::nullopt;
    // Set after read_job, so the context beside the job wins over one inside it.
    job->context = context->get<std::string>();
    return std::move(*job);
}

}  // namespace brivet::chief_jobs
