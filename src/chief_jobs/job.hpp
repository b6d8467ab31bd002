#pragma once

// A Workspace Code job: one coding task the Chief of Staff queued for one
// owner request, with its two JSON forms (what the interface and the
// "chief-of-staff://job" event see, and what the job file holds). No I/O here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_history/records.hpp"
#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace brivet::chief_jobs {

using chat_history::ChatScope;

// The state of the current attempt; the first three are active.
enum class Status { Queued, Running, Cancelling, Finished, Failed, Cancelled, Interrupted };
enum class CodingAgent { Codex, Claude };
enum class Control { Status, Cancel, Retry };

std::string_view to_string(Status status);
std::string_view to_string(CodingAgent agent);
bool is_active(Status status);

json::Read<Status> read_status(const Json& value);
json::Read<CodingAgent> read_agent(const Json& value);
json::Read<Control> read_control(const Json& value);

inline constexpr std::uint32_t max_attempts = 5;

struct Job {
    std::string id;
    ChatScope scope;
    std::string conversation_id;
    std::string source_id;
    std::string chief_id;
    CodingAgent agent = CodingAgent::Codex;
    std::optional<std::string> model;
    std::uint32_t attempt = 1;
    Status status = Status::Queued;
    std::string context;  // never part of the job's own JSON object
    std::optional<std::string> task;
    std::optional<std::filesystem::path> checkout;
    std::optional<std::string> base;
    std::optional<std::string> result;
    std::vector<std::string> retry_sources;

    bool operator==(const Job&) const = default;
};

// Exactly 20 characters of 0-9 and a-f.
bool is_job_id(std::string_view text);

// The first 20 characters of the lower-case hex SHA-256 of the owner
// message's id: one owner message yields at most one job.
std::string job_id_for(std::string_view source_id);

// "chief-job-" + id + "-" + attempt: the attempt's key among the local runs.
std::string run_id(const Job& job);

// The interface form: context left out, model and task only when present,
// checkout, base and result always (null when none). "Could not encode the
// job." when a text cannot be written as it is (a checkout path that is not
// UTF-8).
Result<Json> job_json(const Job& job);

// Reads a job object of either form; keys it does not know are ignored, and
// an "id" that is not a job id is refused. The context of the result is
// empty: the stored form carries it beside the job.
json::Read<Job> read_job(const Json& value);

// The job file's text: {"job": the interface form, "context": the context},
// compact, no trailing newline.
Result<std::string> stored_text(const Job& job);

// The job of a job file's text, its context included; nothing when the text
// is not one.
std::optional<Job> read_stored_text(std::string_view text);

}  // namespace brivet::chief_jobs
