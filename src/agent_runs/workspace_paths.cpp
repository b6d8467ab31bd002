#include "agent_runs/workspace_paths.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace brivet::workspace_paths {
namespace {

// The interface's manifest, the native build manifest, the native library's
// start-up source and the installer the relaunch helper runs.
constexpr std::array<std::string_view, 4> desktop_markers = {
    "ui/package.json",
    "CMakeLists.txt",
    "src/app/run.cpp",
    "scripts/install-app.mjs",
};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& candidate) {
    // An empty path would canonicalise to the current folder.
    if (candidate.empty()) return std::nullopt;
    std::error_code error;
    auto resolved = std::filesystem::canonical(candidate, error);
    if (error) return std::nullopt;
    return resolved;
}

std::string location_message(std::string_view path, std::string_view variable_name) {
    return "The Brivet source directory is unavailable or invalid: " + std::string(path) + ". Set " +
           std::string(variable_name) + " to the canonical Brivet checkout and relaunch the app.";
}

}  // namespace

LocationInputs LocationInputs::current() {
    LocationInputs inputs;
    inputs.desktop_dir = variable("BRIVET_DESKTOP_DIR");
    inputs.project_dir = variable("BRIVET_PROJECT_DIR");
#ifdef BRIVET_BUILT_DESKTOP_DIR
    inputs.built_desktop_dir = std::filesystem::path(BRIVET_BUILT_DESKTOP_DIR);
#endif
#ifdef BRIVET_BUILT_PROJECT_ROOT
    inputs.built_project_root = std::filesystem::path(BRIVET_BUILT_PROJECT_ROOT);
#endif
#ifdef BRIVET_BUILT_NATIVE_DIR
    inputs.built_native_dir = std::filesystem::path(BRIVET_BUILT_NATIVE_DIR);
#endif
    return inputs;
}

bool is_desktop(const std::filesystem::path& canonical_dir) {
    for (std::string_view marker : desktop_markers) {
        struct stat info {};
        if (::stat((canonical_dir / marker).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    }
    return true;
}

std::optional<std::filesystem::path> validate_desktop(const std::filesystem::path& candidate) {
    auto resolved = resolved_path(candidate);
    if (!resolved || !is_desktop(*resolved)) return std::nullopt;
    return resolved;
}

Result<std::filesystem::path> desktop(const LocationInputs& inputs) {
    std::filesystem::path candidate;
    if (inputs.desktop_dir) {
        candidate = *inputs.desktop_dir;
    } else if (inputs.built_desktop_dir) {
        candidate = *inputs.built_desktop_dir;
    } else {
        candidate = inputs.built_native_dir.parent_path();
    }
    auto accepted = validate_desktop(candidate);
    if (!accepted) return fail(location_message(candidate.native(), "BRIVET_DESKTOP_DIR"));
    return *accepted;
}

// The project root is the desktop checkout itself, so every input that names
// a desktop checkout names the root too.
Result<std::filesystem::path> project(const LocationInputs& inputs) {
    std::filesystem::path candidate;
    if (inputs.project_dir) {
        candidate = *inputs.project_dir;
    } else if (inputs.desktop_dir) {
        auto accepted = validate_desktop(*inputs.desktop_dir);
        if (!accepted) return fail(location_message(*inputs.desktop_dir, "BRIVET_DESKTOP_DIR"));
        candidate = *accepted;
    } else if (inputs.built_project_root) {
        candidate = *inputs.built_project_root;
    } else {
        LocationInputs without_override = inputs;
        without_override.desktop_dir.reset();
        candidate = TRY(desktop(without_override));
    }
    auto root = validate_desktop(candidate);
    if (!root) return fail(location_message(candidate.native(), "BRIVET_PROJECT_DIR"));
    return *root;
}

Result<std::filesystem::path> project_dir() { return project(LocationInputs::current()); }

}  // namespace brivet::workspace_paths
