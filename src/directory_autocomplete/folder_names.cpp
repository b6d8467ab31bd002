#include "directory_autocomplete/folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <memory>

#include "common/utf8.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::directory_autocomplete {
namespace {

// Dependency and build folders, which hold nothing a person refers to.
constexpr std::array<std::string_view, 12> skipped_names = {"bin",     "sbin",       "pnpm",        "dist",
                                                            "cache",   "caches",     "target",      "vendor",
                                                            "library", "pnpm-store", "__pycache__", "node_modules"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_lower(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (ascii_lower(tail[i]) != suffix[i]) return false;
    }
    return true;
}

bool equals_lower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && ends_with_lower(text, lower);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

// The folder for reading; it takes over the descriptor.
Directory open_listing(UniqueFd fd) {
    if (!fd) return nullptr;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return nullptr;
    fd.release();
    return Directory(dir);
}

// A directory by its own type: a link to a folder is not one.
bool is_directory(DIR* parent, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(::dirfd(parent), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// A repository's working tree: an entry ".git" of any type, a link included.
bool holds_repository(DIR* parent, std::string_view name) {
    std::string inside = std::string(name) + "/.git";
    struct stat info {};
    return ::fstatat(::dirfd(parent), inside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

struct Folder {
    std::string relative;  // empty for the root
    std::size_t depth = 0;
};

}  // namespace

bool excluded(std::string_view name) {
    if (name.empty()) return false;
    if (name.front() == '.' || ends_with_lower(name, ".git")) return true;
    for (auto skipped : skipped_names) {
        if (equals_lower(name, skipped)) return true;
    }
    return false;
}

Result<std::vector<std::string>> directory_names(const std::filesystem::path& root) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(root.c_str(), nullptr), &std::free);
    if (!resolved) return fail("The search folder is unavailable.");
    UniqueFd root_fd(::open(resolved.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd) return fail("The search folder could not be opened.");

    std::vector<std::string> found;
    std::size_t entries_read = 0;
    std::deque<Folder> queue = {Folder{}};
    while (!queue.empty()) {
        Folder folder = std::move(queue.front());
        queue.pop_front();
        Directory listing;
        if (folder.relative.empty()) {
            listing = open_listing(UniqueFd(::fcntl(root_fd.get(), F_DUPFD_CLOEXEC, 0)));
            if (!listing) return fail("The search folder could not be opened.");
        } else {
            // Entered only as a directory of its own type; O_NOFOLLOW keeps it
            // so should it have been swapped for a link since.
            listing = open_listing(UniqueFd(
                ::openat(root_fd.get(), folder.relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
            if (!listing) continue;
        }
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(listing.get());
            if (!entry && errno == 0) break;
            std::string_view name = entry ? entry->d_name : "";
            if (entry && (name == "." || name == "..")) continue;
            if (++entries_read > max_entries_read || found.size() >= max_listed_paths) return found;
            // A failed read ends this folder's listing; it was counted above.
            if (!entry) break;
            if (excluded(name) || utf8::has_control_or_invalid(name)) continue;
            if (!is_directory(listing.get(), *entry) || holds_repository(listing.get(), name)) continue;
            if (name.find('/') != std::string_view::npos) return fail("Invalid search result.");
            std::string relative =
                folder.relative.empty() ? std::string(name) : folder.relative + "/" + std::string(name);
            std::size_t depth = folder.depth + 1;
            if (depth <= max_entered_depth) queue.push_back(Folder{relative, depth});
            found.push_back(std::move(relative));
        }
    }
    return found;
}

}  // namespace brivet::directory_autocomplete
