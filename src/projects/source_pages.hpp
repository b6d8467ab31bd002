#pragma once

// One bounded page of a linked transcript: the user and assistant text of
// its records as excerpts, each with the byte range and digest of its record,
// continued by byte cursor and tied to a revision of the whole file.

#include <cstdint>
#include <optional>
#include <string>

#include "chat_history/journal.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "projects/services.hpp"
#include "projects/source_requests.hpp"
#include "projects/store.hpp"
#include "projects/transcripts.hpp"

namespace brivet::projects {

struct SourceReadRequest {
    Uuid link_id;
    std::optional<std::uint64_t> cursor;
    std::optional<std::string> query;
    std::optional<std::string> revision;
};

Result<Json> read_project_source(const ProjectStore& store, const ProjectServices& services,
                                 chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                 const SourceReadRequest& request);

// The page of an open transcript from `cursor`; `query` is already trimmed.
Result<Json> read_source_page(const Uuid& project_id, const SessionLink& link, TranscriptFile file,
                              std::uint64_t cursor, const std::optional<std::string>& query,
                              const std::optional<std::string>& revision);

}  // namespace brivet::projects
