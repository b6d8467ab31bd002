/*
 * Walks down to the export cache root one folder at a time, refusing anything on the way that is
 * not a real directory, then gives this process a folder of its own there. The folder's name
 * carries the process id, which lets a later process recognise leftovers and delete them. One
 * mutex-guarded slot holds the chosen path: reader_folder fills it and remove_reader_folder
 * empties it, after which the next call starts over. Deletions are best effort, while failures to
 * check or create a folder are returned.
 */
#include "project_remote_sources/private_cache.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>

#include "common/utf8.hpp"
#include "platform/paths.hpp"
#include "platform/process_info.hpp"

namespace brivet::project_remote_sources {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_private = "The project source cache must be a private directory inside the OS home.";
constexpr std::string_view unavailable = "The project source cache is unavailable.";

// Where the walk starts (resolved like the home directory) and the folders
// below it that are checked one at a time.
struct CacheWalk {
    fs::path anchor;
    std::vector<std::string> folders;
};

// Only an absolute XDG_CACHE_HOME counts; an unset, empty or relative one falls through to HOME.
// The anchor is resolved here and may be reached through links, but the folders listed after it
// are checked by private_cache_root without following any.
Result<CacheWalk> cache_walk() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        fs::path configured = fs::path(xdg).lexically_normal();
        // A trailing slash leaves no last component: "/data/cache/" has no filename, and its
        // parent_path is "/data/cache". For "/" there is still no name after this step, so it is
        // refused.
        if (!configured.has_filename()) configured = configured.parent_path();
        if (!configured.has_filename()) return fail(std::string(unavailable));
        std::error_code error;
        // Only the parent is resolved, and it must exist. The configured folder itself stays in
        // the walk, so a link in its place is rejected and a missing one can be created.
        fs::path parent = fs::canonical(configured.parent_path(), error);
        if (error) return fail(std::string(unavailable));
        return CacheWalk{parent, {configured.filename().string(), paths::app_identifier, "project-sources"}};
    }
    const char* home = std::getenv("HOME");
    std::error_code error;
    fs::path resolved = home && home[0] ? fs::canonical(home, error) : fs::path();
    if (!home || !home[0] || error) return fail("The OS home directory is unavailable.");
    return CacheWalk{resolved, {".cache", paths::app_identifier, "project-sources"}};
}

// "reader-<pid>" or "reader-<pid>-<anything>": the id as the folder names it.
std::optional<std::uint32_t> reader_pid(std::string_view name) {
    constexpr std::string_view prefix = "reader-";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    // Without a second dash find gives npos and the whole rest is kept, so "reader-412" and
    // "reader-412-aB3xYz" both yield 412.
    name = name.substr(0, name.find('-'));
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    // An id too large for 32 bits, such as 4294967296, ends here as an error, and its folder is
    // left alone.
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

std::string random_suffix() {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix.push_back(alphabet[pick(generator)]);
    return suffix;
}

// A new "reader-<pid>-XXXXXX" folder with the default mode (the umask applies).
std::optional<fs::path> make_reader_folder(const fs::path& root) {
    const std::string prefix = "reader-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path folder = root / (prefix + random_suffix());
        // mkdir tests and creates in one step, so an existing folder is never adopted. A taken
        // name costs a retry with a new suffix; other errors end the loop at once.
        if (::mkdir(folder.c_str(), 0777) == 0) return folder;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// The set-once slot of this process's reader folder.
struct ReaderSlot {
    std::mutex mutex;
    std::optional<fs::path> folder;
};

ReaderSlot& reader_slot() {
    static ReaderSlot slot;
    return slot;
}

std::optional<fs::path> published_folder() {
    auto& slot = reader_slot();
    std::lock_guard lock(slot.mutex);
    return slot.folder;
}

}  // namespace

Result<fs::path> private_cache_root() {
    CacheWalk walk = TRY(cache_walk());
    fs::path path = walk.anchor;
    for (const auto& folder : walk.folders) {
        path /= folder;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return fail(std::string(not_private));
            continue;
        }
        if (errno != ENOENT) return fail(std::string(unavailable));
        if (::mkdir(path.c_str(), 0700) != 0) {
            // Another export made it between the look and the make: a folder is as good as ours.
            if (errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            return fail("Could not create the private source cache.");
        }
        // The umask filters the mode given to mkdir and could strip even owner bits; chmod sets
        // exactly 0700.
        if (::chmod(path.c_str(), 0700) != 0) return fail("Could not protect the source cache.");
    }
    return path;
}

void cleanup_abandoned(const fs::path& root) {
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error) return;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        std::string name = it->path().filename().string();
        struct stat info {};
        if (!utf8::is_valid(name) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        auto pid = reader_pid(name);
        // Zero, and values that would turn negative as a pid_t, do not name one process, so they
        // are skipped before the cast.
        if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(INT32_MAX)) continue;
        // A process that started after the folder was last changed has only
        // taken over the id of the one that made it.
        if (process::may_still_run(static_cast<pid_t>(*pid), process::modified_at(info))) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// The folder is made without holding the lock, so threads arriving together may each make one. The
// first to fill the slot wins, and the others delete theirs and return the winner's.
Result<fs::path> reader_folder() {
    if (auto folder = published_folder()) return *folder;
    fs::path root = TRY(private_cache_root());
    cleanup_abandoned(root);
    auto made = make_reader_folder(root);
    if (!made) return fail("Could not prepare the private source cache.");
    auto& slot = reader_slot();
    {
        std::lock_guard lock(slot.mutex);
        if (!slot.folder) {
            slot.folder = *made;
            return *made;
        }
    }
    // Another thread published its folder first: that one is used.
    std::error_code ignored;
    fs::remove_all(*made, ignored);
    // The slot can be empty again if remove_reader_folder ran in between; the call then fails
    // instead of starting over.
    if (auto folder = published_folder()) return *folder;
    return fail("The source cache is unavailable.");
}

void remove_reader_folder() {
    auto& slot = reader_slot();
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(slot.mutex);
        // Emptying the slot before deleting means a concurrent reader_folder call makes a fresh
        // folder instead of being handed the one going away.
        folder = std::exchange(slot.folder, std::nullopt);
    }
    if (!folder) return;
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
}

}  // namespace brivet::project_remote_sources
