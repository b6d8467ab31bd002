#pragma once

// One JSON file per chat scope under the data directory's "projects" folder.
// Writers hold the store's lock around load, change and save; readers take
// no lock, since the file is only ever replaced whole by a rename.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

inline constexpr std::size_t store_size_limit = 4 * 1024 * 1024;

// "<data>/projects/<sha256 of the scope's JSON>.json".
Result<std::filesystem::path> store_path(const std::optional<std::filesystem::path>& data_dir,
                                         const chat_history::ChatScope& scope);

// A missing file is the empty store.
Result<Projects> load(const std::filesystem::path& path);
Result<void> save(const std::filesystem::path& path, const Projects& store);

// The compact JSON text the file holds, or nothing when a path is not UTF-8.
std::optional<std::string> encode(const Projects& store);

// The project stores of every scope. Lock order: this lock before the Brivet
// repository lock and before the conversation journal lock.
class ProjectStore {
public:
    explicit ProjectStore(std::optional<std::filesystem::path> data_dir) : data_dir_(std::move(data_dir)) {}

    Result<std::filesystem::path> path(const chat_history::ChatScope& scope) const {
        return store_path(data_dir_, scope);
    }

    struct Held {};
    // Nothing when an earlier writer failed while holding it.
    std::optional<BreakableMutex<Held>::Guard> lock() { return lock_.lock(); }

private:
    std::optional<std::filesystem::path> data_dir_;
    BreakableMutex<Held> lock_;
};

}  // namespace brivet::projects
