#pragma once

#include <string>

namespace brivet {

// One workspace of one user against one API origin: the partition of the
// conversation journals, the version store, the runtime events and every other
// per-scope store. Each store checks it and names it on disk by its own rules.
struct WorkspaceScope {
    std::string workspace_id;
    std::string user_id;
    std::string api_origin;

    bool operator==(const WorkspaceScope&) const = default;
};

}  // namespace brivet
