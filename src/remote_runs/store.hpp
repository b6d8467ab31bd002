#pragma once

// The saved remote runs on the local disk: "remote-runs" under the data
// directory, one directory per chat scope (the hex SHA-256 of the scope's
// compact JSON), one file "<run id>.json" per run. A record is replaced whole
// through a temporary file, a flush and a rename, so readers that take no
// lock see the old record or the new one, never a mix.
//
// Lock order: a record's lock is held for one read-change-save and never
// together with another lock of this module, nor while an SSH request runs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"
#include "remote_runs/records.hpp"

namespace brivet::remote_runs {

// The scope's directory; creates nothing.
Result<std::filesystem::path> scope_directory(const std::optional<std::filesystem::path>& data_dir,
                                              const chat_history::ChatScope& scope);

// The record's file; creates nothing. The run id is checked first.
Result<std::filesystem::path> record_path(const std::optional<std::filesystem::path>& data_dir,
                                          const chat_history::ChatScope& scope, std::string_view run_id);

Result<SavedRun> read_record(const std::filesystem::path& path);

// Replaces the record atomically and flushes its directory, so a saved stop
// request or new record survives a power cut. A failed save leaves the old
// record as it was.
Result<void> save_record(const std::filesystem::path& path, const SavedRun& run);

// A temporary file of a save that never finished (its writer died): removed
// when it is older than a minute and no save holds it. Other files are left.
void remove_if_abandoned(const std::filesystem::path& path);

// Whether a directory entry is one of the store's temporary files.
bool is_temporary_name(std::string_view name);

// Milliseconds since the Unix epoch; 0 for a clock before it.
std::uint64_t now();

// The per-record mutexes (entries are never removed). A mutex broken by a
// holder that failed stays broken: "Remote run storage is busy." from then on.
class RecordLocks {
public:
    struct Held {};
    using RecordLock = BreakableMutex<Held>;

    Result<std::shared_ptr<RecordLock>> lock(const std::filesystem::path& path);

private:
    BreakableMutex<std::map<std::filesystem::path, std::shared_ptr<RecordLock>>> locks_;
};

}  // namespace brivet::remote_runs
