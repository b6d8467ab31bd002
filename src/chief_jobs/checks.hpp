#pragma once

// What ties a job to the owner's authority: the saved human request it is
// for, the Chief of Staff that owns it, the coding tool that Chief of Staff
// is configured with and a usage reservation; and the prompt the worker hands
// the coding agent. Each check answers with its exact sentence.

#include <optional>
#include <string>
#include <string_view>

#include "brivet_usage/records.hpp"
#include "chat_history/journal.hpp"
#include "chat_history/records.hpp"
#include "chief_jobs/job.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::chief_jobs {

// The first message of the journal with this id that the scope's user sent
// and saved as a top-level request, not deleted. "A saved human request in
// this conversation is required." or the journal's own sentence.
Result<chat_history::LocalChatMessage> owner_message(chat_history::ChatJournal& journal, const ChatScope& scope,
                                                     std::string_view conversation_id, std::string_view source_id);

// Absent, or non-empty, untrimmable, at most 256 bytes, no control character.
Result<void> validate_model(const std::optional<std::string>& model);

// The job's agent and model must be the coding tool the Chief of Staff's
// committed configuration names.
Result<void> validate_worker_configuration(const Json& configuration, CodingAgent agent,
                                           const std::optional<std::string>& model);

// The job belongs to this scope, conversation and Chief of Staff, under this id.
Result<void> require_job_scope(const Job& job, const ChatScope& scope, std::string_view conversation_id,
                               std::string_view chief_id, std::string_view job_id);

// The reservation must be the job's chief's in the job's scope; admission
// then marks it started, once.
Result<void> authorize(const Job& job, const brivet_usage::UsagePermit& permit);

// The fixed instructions, then the owner's request and the resolved task as
// JSON string literals, then the stored context as it is.
Result<std::string> worker_prompt(std::string_view request, const Job& job);

}  // namespace brivet::chief_jobs
