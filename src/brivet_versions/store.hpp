#pragma once

// Saving, listing and restoring one Brivet's versions, and the store's one
// lock (Repositories, kept in the module state). Save, history and restore run with the lock held by
// their caller; `current_brivet` takes it itself.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/git.hpp"
#include "brivet_versions/head_cache.hpp"
#include "brivet_versions/records.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet::brivet_versions {

// A committed configuration with the last commit that changed its file.
struct Record {
    Json brivet;
    std::string revision;
};

// One entry of a Brivet's history.
struct Version {
    std::string commit;
    std::string version;  // "1.0.N", N counted from 0 at the oldest
    std::uint64_t timestamp = 0;
    std::string message;
};

Json to_json(const Record& record);
Json to_json(const Version& version);
Json to_json(const GitStatus& status);

// REPOSITORIES, the lock every version-store operation runs under, with the
// way git is found and what the store remembers between operations. Lock
// order: the innermost lock of the program; nothing else is taken while it is
// held.
class Repositories {
public:
    // Git found on the executable lookup's search path.
    Repositories();
    // `search_path` is asked afresh for every operation.
    explicit Repositories(std::function<std::string()> search_path);

    // Git for a caller that does not hold the lock: nothing is remembered.
    Git git() const { return Git(search_path_()); }

    // Runs the work with the lock held; nothing when the lock is broken (a
    // holder failed while holding it). A throwing work item breaks it for good.
    template <class Work>
    auto locked(Work&& work) -> std::optional<std::invoke_result_t<Work, const Git&>> {
        auto guard = lock_.lock();
        if (!guard) return std::nullopt;
        return std::forward<Work>(work)(Git(search_path_(), &**guard));
    }

private:
    BreakableMutex<HeadCache> lock_;
    std::function<std::string()> search_path_;
};

inline constexpr std::string_view history_busy = "Brivet history is busy. Restart the app and try again.";
inline constexpr std::string_view changed_elsewhere = "This Brivet changed in another window. Reload before saving.";

// A save of the scope's Brivet: adopts legacy history first when needed,
// creates the repository on a first save. `message` is already cut.
Result<Record> save_resolved_profile(const Git& git, const std::filesystem::path& root,
                                     const std::filesystem::path& legacy, const Json& configuration,
                                     std::string_view expected, const std::string& message);

// A commit in an intact repository, refused when `expected` is not the
// current revision; no commit when nothing changed; rolled back on failure.
Result<Record> save(const Git& git, const std::filesystem::path& brivet_directory, const Json& configuration,
                    std::string_view expected, const std::string& message);

// The first save of a Brivet, built in a staging directory and published whole.
Result<Record> save_new_profile(const Git& git, const std::filesystem::path& brivet_directory,
                                const Json& configuration, std::string_view expected, const std::string& message);

// The history, newest first; also adds missing version tags.
Result<std::vector<Version>> versions(const Git& git, const std::filesystem::path& brivet_directory,
                                      std::string_view id);

// A new commit holding an earlier version's configuration.
Result<Record> restore(const Git& git, const std::filesystem::path& brivet_directory, std::string_view id,
                       std::string_view commit, std::string_view expected);

// What the history and restore commands run: any id names a Brivet, and one
// without history anywhere has an empty history and nothing to restore.
Result<std::vector<Version>> history_entry(const Git& git, const std::filesystem::path& root,
                                           const std::filesystem::path& legacy, std::string_view id);
Result<Record> restore_entry(const Git& git, const std::filesystem::path& root, const std::filesystem::path& legacy,
                             std::string_view id, std::string_view commit, std::string_view expected);

// (`current_brivet`, for other native modules, is declared in brivet_versions.hpp.)

}  // namespace brivet::brivet_versions
