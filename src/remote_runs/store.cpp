#include "remote_runs/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <random>

#include "platform/files.hpp"

namespace brivet::remote_runs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporary_prefix = ".tmp";
constexpr std::size_t temporary_suffix_length = 6;
// A save takes milliseconds; a temporary file this old that no save holds is a crash's leftover.
constexpr auto abandoned_after = std::chrono::seconds(60);

std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (std::size_t i = 0; i < temporary_suffix_length; ++i) suffix += letters[pick(random)];
    return suffix;
}

// A new temporary file beside the record, locked for as long as it is
// written, so a sweep never takes it for a leftover.
Result<std::pair<fs::path, UniqueFd>> create_temporary(const fs::path& directory) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto path = directory / (std::string(temporary_prefix) + random_suffix());
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return fail("Could not save the remote run.");
        }
        if (::flock(fd.get(), LOCK_EX) != 0) {
            ::unlink(path.c_str());
            return fail("Could not save the remote run.");
        }
        return std::pair{std::move(path), std::move(fd)};
    }
    return fail("Could not save the remote run.");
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
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("Could not read the remote run.");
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
    if (!files::write_all(fd.get(), text, temporary) || ::fsync(fd.get()) != 0) {
        ::unlink(temporary.c_str());
        return fail("Could not save the remote run.");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail("Could not persist the remote run.");
    }
    if (!files::sync_dir(directory)) return fail("Could not persist the remote run.");
    return {};
}

bool is_temporary_name(std::string_view name) {
    return name.size() == temporary_prefix.size() + temporary_suffix_length && name.starts_with(temporary_prefix);
}

void remove_if_abandoned(const fs::path& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
    auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(before.st_mtim.tv_sec));
    if (std::chrono::system_clock::now() - modified < abandoned_after) return;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    // Still the same file under that name: a save that finished has renamed it away.
    struct stat held {};
    struct stat now_named {};
    if (::fstat(fd.get(), &held) != 0 || ::lstat(path.c_str(), &now_named) != 0) return;
    if (held.st_dev != now_named.st_dev || held.st_ino != now_named.st_ino) return;
    ::unlink(path.c_str());
}

std::uint64_t now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

Result<std::shared_ptr<RecordLocks::RecordLock>> RecordLocks::lock(const fs::path& path) {
    auto locks = locks_.lock();
    if (!locks) return fail("Remote run storage is busy.");
    auto& entry = (**locks)[path];
    if (!entry) entry = std::make_shared<RecordLock>();
    return entry;
}

}  // namespace brivet::remote_runs
