#pragma once

// A project brief a Brivet saves with citations of the transcript records
// that back it. Every citation is read again and re-hashed before the brief
// replaces the project's description.

#include <string_view>
#include <vector>

#include "chat_history/journal.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "projects/services.hpp"
#include "projects/source_requests.hpp"
#include "projects/store.hpp"

namespace brivet::projects {

// The cited bytes are still a user or assistant message of the link's
// transcript and still hash to the citation's digest.
Result<void> verify_source_citation(const SessionLink& link, const SourceCitation& citation,
                                    const CodexUrlResolver& resolve_codex_url);

Result<Json> save_project_brief(ProjectStore& store, const ProjectServices& services,
                                chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                std::string_view brief, const std::vector<SourceCitation>& citations);

// A citation as a tool sends it: an object of exactly the four keys, or an
// array of the four values in order.
json::Read<SourceCitation> read_citation_argument(const Json& value);

}  // namespace brivet::projects
