#pragma once

// A Brivet's working target and the context rows that tell a Brivet about
// its projects. Only reads the store.

#include <optional>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

// Nothing when the path or host is not UTF-8.
std::optional<Json> working_target_json(const WorkingTarget& target);

// One row per project of the store named in `project_ids`, in store order.
// Fails only when a row cannot be written (a path that is not UTF-8).
Result<Json> project_context_rows(const Projects& store, std::string_view brivet_id,
                                  const std::vector<Uuid>& project_ids, bool include_brief);

}  // namespace brivet::projects
