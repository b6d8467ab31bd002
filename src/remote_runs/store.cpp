/*
 * Maps a chat scope and run id to a file path, and reads or replaces the record there as one whole
 * text. A read-change-save goes from `record_path` to the path's mutex from `RecordLocks`, then
 * through `read_record` and `save_record`, neither of which takes that mutex itself. Both apply
 * the same size limit, so a record too large to read back is refused before it is written.
 */
#include "remote_runs/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "platform/files.hpp"

namespace brivet::remote_runs {

namespace fs = std::filesystem;

namespace {

// A new temporary file beside the record, locked for as long as it is
// written, so a sweep never takes it for a leftover.
Result<std::pair<fs::path, UniqueFd>> create_temporary(const fs::path& directory) {
    auto temporary = files::create_store_temporary(directory);
    if (!temporary) return fail("Could not save the remote run.");
    return std::pair{std::move(temporary->path), std::move(temporary->fd)};
}

}  // namespace

Result<fs::path> scope_directory(const std::optional<fs::path>& data_dir, const chat_history::ChatScope& scope) {
    if (!data_dir) return fail("Remote workspace storage is unavailable.");
    if (auto checked = chat_history::validate_scope(scope); !checked) {
        return fail("Local chat storage: " + checked.error().sentence);
    }
    auto hash = chat_history::chat_scope_hash(scope);
    if (!hash) return fail("Invalid remote workspace identity.");
    return *data_dir / "remote-runs" / *hash;
}

Result<fs::path> record_path(const std::optional<fs::path>& data_dir, const chat_history::ChatScope& scope,
                             std::string_view run_id) {
    // The id becomes the file name exactly as given, so it is checked before any path is built
    // from it.
    if (!valid_run_id(run_id)) return fail("Invalid remote run ID.");
    auto directory = TRY(scope_directory(data_dir, scope));
    return directory / (std::string(run_id) + ".json");
}

Result<SavedRun> read_record(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail("The saved remote run is unavailable.");
    if (static_cast<std::uint64_t>(info.st_size) > record_size_limit) {
        return fail("The saved remote run exceeds its size limit.");
    }
    // Non-blocking, so something other than a file at the path cannot hang the read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // The path may name another file by now than the one `stat` saw, so type and size are taken
    // again from the open descriptor.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("Could not read the remote run.");
    // Asking for one byte past the limit exposes a file that grew after `fstat`: 2,097,153 bytes
    // read means too large, 2,097,152 still passes.
    auto text = files::read_up_to(fd.get(), record_size_limit + 1, static_cast<std::size_t>(info.st_size));
    if (!text) return fail("Could not read the remote run.");
    if (text->size() > record_size_limit) return fail("The saved remote run exceeds its size limit.");
    auto run = decode_record(*text);
    if (!run) return fail("Could not decode the remote run.");
    return std::move(*run);
}

Result<void> save_record(const fs::path& path, const SavedRun& run) {
    std::string text = encode_record(run);
    if (text.size() > record_size_limit) return fail("The remote run exceeds its storage limit.");
    if (!path.has_parent_path()) return fail("Invalid remote run path.");
    const fs::path directory = path.parent_path();
    if (!files::create_private_dirs(directory)) return fail("Could not create remote run storage.");
    if (::chmod(directory.c_str(), 0700) != 0) return fail("Could not protect remote run storage.");
    auto [temporary, fd] = TRY(create_temporary(directory));
    // The text must be on disk before the rename, or a power cut could leave the record's name on
    // incomplete content.
    if (!files::write_all(fd.get(), text, temporary) || ::fsync(fd.get()) != 0) {
        ::unlink(temporary.c_str());
        return fail("Could not save the remote run.");
    }
    // The temporary file sits in the record's own directory, so the rename stays within one file
    // system and swaps the name in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail("Could not persist the remote run.");
    }
    // The rename is itself a change to the directory, and lasts through a power cut only once that
    // is flushed.
    if (!files::sync_dir(directory)) return fail("Could not persist the remote run.");
    return {};
}

bool is_temporary_name(std::string_view name) { return files::is_store_temporary_name(name); }

void remove_if_abandoned(const fs::path& path) { files::remove_if_abandoned(path); }

std::uint64_t now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

// Returns the record's mutex not yet locked; only the map's own lock is held here, and it is
// released on return. Entries are keyed by the path as spelled, so every user of a record must
// build its path the same way.
Result<std::shared_ptr<RecordLocks::RecordLock>> RecordLocks::lock(const fs::path& path) {
    auto locks = locks_.lock();
    if (!locks) return fail("Remote run storage is busy.");
    auto& entry = (**locks)[path];
    if (!entry) entry = std::make_shared<RecordLock>();
    return entry;
}

}  // namespace brivet::remote_runs
