#pragma once

// The row that describes one linked source without opening it.

#include <optional>
#include <string>

#include "common/json_fwd.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

struct ProjectSource {
    Uuid id;
    Provider provider = Provider::Other;
    std::string title;
    std::string kind;   // "url" or "session"
    std::string state;  // "not_loaded", "unsupported", "missing", "ready", "unavailable"
    std::optional<std::string> reason;
    std::optional<std::string> reference;  // the stored URL of a "url" link
};

// Never fails: a session file that is gone or reached through a changed path
// makes the row "missing".
ProjectSource source_metadata(const SessionLink& link);

Json source_row_json(const ProjectSource& row);

}  // namespace brivet::projects
