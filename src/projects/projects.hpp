#pragma once

// The project store as other native modules use it: a Brivet's working
// target and working directory, read afresh from the scope's store file.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "projects/records.hpp"
#include "projects/services.hpp"
#include "projects/store.hpp"

namespace brivet {
class CommandTable;
struct ModuleContext;
}  // namespace brivet

namespace brivet::projects {

// The configured target, without looking at the disk, on the calling thread.
Result<std::optional<WorkingTarget>> configured_working_target_sync(const ProjectStore& store,
                                                                    const chat_history::ChatScope& scope,
                                                                    std::string_view brivet_id);
// The same for callers on the runtime; an internal failure gives its own sentence.
Result<std::optional<WorkingTarget>> configured_working_target(const ProjectStore& store,
                                                               const chat_history::ChatScope& scope,
                                                               std::string_view brivet_id);
// With a local folder checked to be where it was granted.
Result<std::optional<WorkingTarget>> working_target(const ProjectStore& store, const chat_history::ChatScope& scope,
                                                    std::string_view brivet_id);
// The local folder to work in; a target on an SSH host is refused.
Result<std::optional<std::filesystem::path>> working_directory(const ProjectStore& store,
                                                               const chat_history::ChatScope& scope,
                                                               std::string_view brivet_id);

// Registers load_projects, change_projects, brivet_working_target,
// brivet_project_context and the project source commands over a store of the data directory, and returns the
// store for the modules that read working targets.
std::shared_ptr<ProjectStore> register_commands(CommandTable& table, ProjectServices services);

// The module's entry point: the commands with the version store's check and
// the window host's dialogs.
void install(ModuleContext& context);

}  // namespace brivet::projects
