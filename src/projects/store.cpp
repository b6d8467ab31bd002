#include "projects/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "projects/store_text.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

std::string os_error(int error) { return std::strerror(error); }

std::string random_suffix() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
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
        fs::path temporary = folder / (".tmp" + random_suffix());
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd) return std::pair{std::move(fd), temporary};
        if (errno != EEXIST) return fail(os_error(errno));
    }
    return fail(os_error(EEXIST));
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
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return Projects{};
        return fail("Could not open the project store: " + os_error(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(os_error(errno));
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
    return {};
}

}  // namespace brivet::projects
