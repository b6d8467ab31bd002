#pragma once

// Where the application's own source checkout lives. This repository, as it is
// cloned, is both the desktop checkout and the project root: the desktop
// sources are the repository itself, and there is no mobile checkout beside
// it. Read afresh at every call, so a changed environment applies to the next run.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace brivet::workspace_paths {

// What the locations are resolved from: the two environment variables and
// the folders fixed when this program was built.
struct LocationInputs {
    std::optional<std::string> desktop_dir;  // BRIVET_DESKTOP_DIR, when set (even empty)
    std::optional<std::string> project_dir;  // BRIVET_PROJECT_DIR, when set
    std::optional<std::filesystem::path> built_project_root;
    std::optional<std::filesystem::path> built_desktop_dir;
    std::filesystem::path built_native_dir;

    static LocationInputs current();
};

// True when the canonical folder holds every marker file of a desktop checkout:
// "ui/package.json", "CMakeLists.txt", "src/app/run.cpp" and "scripts/install-app.mjs".
bool is_desktop(const std::filesystem::path& canonical);

// The candidate's canonical path when it is a desktop checkout.
std::optional<std::filesystem::path> validate_desktop(const std::filesystem::path& candidate);

Result<std::filesystem::path> desktop(const LocationInputs& inputs);
Result<std::filesystem::path> project(const LocationInputs& inputs);

// The project root for this process's environment.
Result<std::filesystem::path> project_dir();

}  // namespace brivet::workspace_paths
