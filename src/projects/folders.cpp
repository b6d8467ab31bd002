/*
 * Resolves a folder to its canonical form and decides whether it may be granted. Paths are
 * compared as lists of components, so a shared string prefix such as "/a/b" and "/a/bc" does not
 * count as containment.
 */
#include "projects/folders.hpp"

#include <algorithm>
#include <vector>

#include "common/utf8.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// A trailing slash makes the iterator yield an empty last part; dropping it gives "/a/b/" the same
// three parts as "/a/b".
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part.native());
    }
    return parts;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

Result<fs::path> canonical_directory(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return fail("The chosen folder is unavailable.");
    bool directory = fs::is_directory(canonical, error);
    if (!directory || !utf8::is_valid(canonical.native()) || canonical == canonical.root_path()) {
        return fail("Choose a specific directory.");
    }
    return canonical;
}

Result<fs::path> selected_directory(const fs::path& path, const std::optional<fs::path>& home) {
    auto folder = TRY(canonical_directory(path));
    if (home) {
        std::error_code error;
        fs::path canonical_home = fs::canonical(*home, error);
        if (!error) {
            auto home_parts = components(canonical_home);
            auto folder_parts = components(folder);
            // With home "/home/me", the folder "/home" has two parts that match the first two of
            // three and is refused, while "/home/me/src" has four and passes. The size test must
            // come first, or std::equal could read past home_parts.
            bool holds_home = folder_parts.size() <= home_parts.size() &&
                              std::equal(folder_parts.begin(), folder_parts.end(), home_parts.begin());
            if (holds_home) return fail("Choose a folder inside your home directory or a specific external folder.");
        }
    }
    return folder;
}

}  // namespace brivet::projects
