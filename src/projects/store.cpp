#include "projects/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/process_info.hpp"
#include "platform/unique_fd.hpp"
#include "projects/store_text.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporary_prefix = ".tmp";
constexpr std::size_t temporary_suffix_length = 6;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A writer locks its temporary file a moment after making it; a file younger
// than this may be in that moment.
constexpr std::chrono::seconds temporary_grace{2};

std::string os_error(int error) { return std::strerror(error); }

std::string random_suffix() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += alphabet[pick(generator)];
    return suffix;
}

// A new ".tmpXXXXXX" file beside the store, made exclusively; a name that is
// taken is drawn again.
Result<std::pair<UniqueFd, fs::path>> create_temporary(const fs::path& folder) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path temporary = folder / (std::string(temporary_prefix) + random_suffix());
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd) {
            // Held until the file is renamed or removed: a sweep, in this
            // process or another, leaves a locked file alone.
            ::flock(fd.get(), LOCK_EX | LOCK_NB);
            return std::pair{std::move(fd), temporary};
        }
        if (errno != EEXIST) return fail(os_error(errno));
    }
    return fail(os_error(EEXIST));
}

bool temporary_name(std::string_view name) {
    if (name.size() != temporary_prefix.size() + temporary_suffix_length || !name.starts_with(temporary_prefix)) {
        return false;
    }
    name.remove_prefix(temporary_prefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return alphabet.find(c) != std::string_view::npos; });
}

// Removes the temporary files of writers that died before their rename (a
// killed process leaves one per interrupted save). Writers of this process
// hold the store's lock, as the caller does; a writer of any process holds
// its file's lock until the rename, so a file that can be locked is no one's.
void sweep_abandoned_temporaries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    auto now = std::chrono::system_clock::now();
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return;
        const fs::path& path = entries->path();
        if (!temporary_name(path.filename().native())) continue;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) continue;
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
        if (now - process::modified_at(opened) < temporary_grace) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Only the file that was checked, not one put in its place since.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            continue;
        }
        ::unlink(path.c_str());
    }
}

}  // namespace

Result<fs::path> store_path(const std::optional<fs::path>& data_dir, const chat_history::ChatScope& scope) {
    if (auto valid = chat_history::validate_scope(scope); !valid) {
        return fail("Local chat storage: " + valid.error().sentence);
    }
    auto text = chat_history::canonical_scope_json(scope);
    if (!text) return fail("Invalid project workspace.");
    if (!data_dir) return fail("Application data directory is unavailable.");
    return *data_dir / "projects" / (crypto::sha256_hex(*text) + ".json");
}

Result<Projects> load(const fs::path& path) {
    // Non-blocking: a FIFO at the store's name must not hold the caller in open().
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return Projects{};
        return fail("Could not open the project store: " + os_error(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(os_error(errno));
    if (!S_ISREG(info.st_mode)) return fail("Could not read the saved projects.");
    if (static_cast<std::uint64_t>(info.st_size) > store_size_limit) {
        return fail("The project store exceeds its size limit.");
    }
    // A file that grew since the size was read is cut at the cap and then
    // fails to parse.
    auto text = files::read_up_to(fd.get(), store_size_limit, static_cast<std::size_t>(info.st_size));
    if (!text) return fail(os_error(text.error()));
    if (auto store = read_store_text(*text)) return std::move(*store);
    // Text the writers would not leave (unknown keys, other layouts, faults):
    // the general reader takes what the format allows and refuses the rest.
    auto document = json::parse_strict(*text);
    if (!document) return fail("Could not read the saved projects.");
    auto store = read_projects(std::move(*document));
    if (!store) return fail("Could not read the saved projects.");
    return std::move(*store);
}

std::optional<std::string> encode(const Projects& store) { return write_store_text(store); }

Result<void> save(const fs::path& path, const Projects& store) {
    auto bytes = encode(store);
    if (!bytes) return fail("Could not encode projects.");
    if (bytes->size() > store_size_limit) return fail("The project store exceeds its size limit.");
    fs::path folder = path.parent_path();
    if (folder.empty()) return fail("Invalid project store location.");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
    sweep_abandoned_temporaries(folder);
    auto [fd, temporary_path] = TRY(create_temporary(folder));
    if (auto written = files::write_all(fd.get(), *bytes, temporary_path); !written) {
        int write_error = errno;
        ::unlink(temporary_path.c_str());
        return fail(os_error(write_error) + " at path \"" + temporary_path.string() + "\"");
    }
    if (::fdatasync(fd.get()) != 0) {
        int sync_error = errno;
        ::unlink(temporary_path.c_str());
        return fail(os_error(sync_error));
    }
    fd.reset();
    if (::rename(temporary_path.c_str(), path.c_str()) != 0) {
        int rename_error = errno;
        ::unlink(temporary_path.c_str());
        return fail("failed to persist temporary file: " + os_error(rename_error));
    }
    // The rename is only durable once the folder's entry is on disk too; an
    // acknowledged change must survive a power cut.
    if (auto synced = files::sync_dir(folder); !synced)
        return fail("failed to flush the project store folder: " + synced.error());
    return {};
}

}  // namespace brivet::projects
