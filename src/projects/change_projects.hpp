#pragma once

// One change to a scope's project store: dialogs and remote checks first,
// then load, apply and save under the store's lock.

#include <optional>

#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "projects/changes.hpp"
#include "projects/services.hpp"
#include "projects/store.hpp"

namespace brivet::projects {

// The record as saved, or nothing when the user cancelled a dialog (then the
// file is untouched).
Result<std::optional<Projects>> change_projects(ProjectStore& store, const ProjectServices& services,
                                                const chat_history::ChatScope& scope, const ProjectChange& change);

}  // namespace brivet::projects
