#include "projects/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "projects/store_text.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error) { return std::strerror(error); }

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
    // A killed writer leaves its temporary file behind; a live one holds it locked.
    files::sweep_abandoned_temporaries(folder);
    auto temporary = files::create_store_temporary(folder);
    if (!temporary) return fail(os_error(temporary.error()));
    auto& [temporary_path, fd] = *temporary;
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
