#include "runtime_events/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::runtime_events {
namespace {

constexpr std::uint64_t file_limit = 33'554'432;  // 32 MiB
constexpr std::size_t read_window = 500;
constexpr std::size_t cached_files_limit = 32;

constexpr const char* damaged = "Runtime event journal is damaged. Existing events were preserved.";
constexpr const char* unsafe_or_full = "Runtime event journal is unsafe or full.";

// The operating system's own description, as the user sees it for file-system failures.
Error os_error(int code) {
    return Error{std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"};
}

using files::FileIdentity;

struct EventLine {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;  // without the line break
};

// Where each checked event of a file is, and which ids it holds, so an append
// need not parse the whole file again while it is unchanged.
struct EventIndex {
    FileIdentity identity;
    bool cacheable = false;  // the file held exactly the indexed bytes
    std::vector<EventLine> lines;
    std::unordered_map<std::string, std::size_t> ids;
    bool ends_with_line_break = true;
};

struct EventFiles {
    std::unordered_map<std::string, std::shared_ptr<EventIndex>> indexes;

    void remember(const std::string& path, std::shared_ptr<EventIndex> index) {
        if (!index->cacheable) {
            indexes.erase(path);
            return;
        }
        if (indexes.size() >= cached_files_limit && !indexes.contains(path)) indexes.clear();
        indexes.insert_or_assign(path, std::move(index));
    }
};

// Every read and append holds it for its whole run.
BreakableMutex<EventFiles> EVENTS;

struct JournalPaths {
    std::filesystem::path current;
    std::filesystem::path rotated;  // the previous file, once the current one filled up
};

// Checks the scope and prepares the directory.
Result<JournalPaths> journal(const Scope& scope) {
    TRY(check_scope(scope));
    std::string stem = scope_file_stem(scope);
    auto data = paths::data_dir();
    if (!data) return fail("Application data directory is unavailable.");
    std::error_code error;
    std::filesystem::create_directories(*data, error);
    if (error) return std::unexpected(os_error(error.value()));
    auto dir = *data / "runtime-events";
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        if (errno != ENOENT) return std::unexpected(os_error(errno));
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
        if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(os_error(errno));
    }
    if (S_ISLNK(info.st_mode)) return fail("Runtime events cannot use symbolic links.");
    if (!S_ISDIR(info.st_mode)) return std::unexpected(os_error(ENOTDIR));
    if ((info.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
    return JournalPaths{dir / (stem + ".jsonl"), dir / (stem + ".1.jsonl")};
}

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        // Non-blocking so a FIFO in place of the file cannot hang the window.
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) return fail(unsafe_or_full);
        return std::unexpected(os_error(errno));
    }
    return UniqueFd(fd);
}

// Writes everything, then flushes it to the storage device.
Result<void> write_durably(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> sync_directory(const std::filesystem::path& dir) {
    auto fd = TRY(open_file(dir, O_RDONLY | O_DIRECTORY));
    if (::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<std::string> read_range(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t got = ::pread(fd, bytes.data() + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

// Checks every line of the file: each one JSON value that passes `validate`.
// The first failing line fails the whole read; nothing is skipped.
Result<std::shared_ptr<EventIndex>> index_file(int fd) {
    auto bytes = TRY(read_range(fd, 0, file_limit + 1));
    if (bytes.size() > file_limit) return fail(unsafe_or_full);
    if (!utf8::is_valid(bytes)) return fail("stream did not contain valid UTF-8");
    auto index = std::make_shared<EventIndex>();
    std::string_view text = bytes;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        auto value = json::parse_strict(line);
        if (!value) return fail(damaged);
        TRY(validate(*value));
        index->ids.emplace((*value)["id"].get<std::string>(), index->lines.size());
        index->lines.push_back(EventLine{start, static_cast<std::uint32_t>(line.size())});
        start = next;
    }
    index->ends_with_line_break = text.empty() || text.back() == '\n';
    struct stat info {};
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == text.size()) {
        index->identity = files::identity_of(info);
        index->cacheable = true;
    }
    return index;
}

struct OpenJournal {
    UniqueFd fd;
    std::shared_ptr<EventIndex> index;
};

// One journal file, checked, with its index; nothing when it does not exist.
Result<std::optional<OpenJournal>> open_journal(EventFiles& files, const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return std::unexpected(os_error(errno));
        files.indexes.erase(path.string());
        return std::optional<OpenJournal>();
    }
    if (S_ISLNK(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > file_limit) return fail(unsafe_or_full);
    auto fd = TRY(open_file(path, O_RDONLY));
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > file_limit) return fail(unsafe_or_full);
    auto cached = files.indexes.find(path.string());
    if (cached != files.indexes.end() && cached->second->identity == files::identity_of(info)) {
        return std::optional<OpenJournal>(OpenJournal{std::move(fd), cached->second});
    }
    auto index = TRY(index_file(fd.get()));
    files.remember(path.string(), index);
    return std::optional<OpenJournal>(OpenJournal{std::move(fd), std::move(index)});
}

// Events [first, first + count) of an indexed file.
Result<std::vector<Json>> read_events(const OpenJournal& journal, std::size_t first, std::size_t count) {
    std::vector<Json> events;
    if (count == 0) return events;
    const auto& lines = journal.index->lines;
    std::uint64_t begin = lines[first].offset;
    std::uint64_t end = lines[first + count - 1].offset + lines[first + count - 1].length;
    auto bytes = TRY(read_range(journal.fd.get(), begin, static_cast<std::size_t>(end - begin)));
    if (bytes.size() != end - begin) return fail(damaged);
    events.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
        auto value = json::parse_strict(std::string_view(bytes).substr(lines[i].offset - begin, lines[i].length));
        if (!value) return fail(damaged);
        events.push_back(std::move(*value));
    }
    return events;
}

// The stored event with this id, if either file holds one.
Result<std::optional<Json>> stored_event(const std::optional<OpenJournal>& current,
                                         const std::optional<OpenJournal>& rotated, const std::string& id) {
    for (const auto* journal : {&current, &rotated}) {
        if (!*journal) continue;
        auto found = (*journal)->index->ids.find(id);
        if (found == (*journal)->index->ids.end()) continue;
        auto events = TRY(read_events(**journal, found->second, 1));
        return std::optional<Json>(std::move(events.front()));
    }
    return std::optional<Json>();
}

Result<std::vector<Json>> read_at(const Scope& scope) {
    auto files = EVENTS.lock();
    if (!files) return fail("Runtime event storage is busy.");
    auto paths = TRY(journal(scope));
    auto current = TRY(open_journal(**files, paths.current));
    auto rotated = TRY(open_journal(**files, paths.rotated));

    std::size_t current_count = current ? current->index->lines.size() : 0;
    std::size_t rotated_count = rotated ? rotated->index->lines.size() : 0;
    std::size_t from_current = std::min(read_window, current_count);
    std::size_t from_rotated = std::min(read_window - from_current, rotated_count);
    std::vector<Json> events;
    if (from_rotated > 0) {
        auto older = TRY(read_events(*rotated, rotated_count - from_rotated, from_rotated));
        events = std::move(older);
    }
    if (from_current > 0) {
        auto newer = TRY(read_events(*current, current_count - from_current, from_current));
        for (auto& event : newer) events.push_back(std::move(event));
    }
    return events;
}

Result<void> append_at(const Scope& scope, const Json& event) {
    auto files = EVENTS.lock();
    if (!files) return fail("Runtime event storage is busy.");
    auto paths = TRY(journal(scope));
    if (auto valid = validate(event); !valid) return valid;
    auto current = TRY(open_journal(**files, paths.current));
    auto rotated = TRY(open_journal(**files, paths.rotated));

    const auto& id = event["id"].get_ref<const std::string&>();
    auto stored = TRY(stored_event(current, rotated, id));
    if (stored) {
        if (same_json(*stored, event)) return {};
        return fail("Runtime event ID already exists with different data.");
    }

    std::string text = compact_text(event);
    // A last event written without its line break (by hand) must not run into the new one.
    std::string separator = current && !current->index->ends_with_line_break ? "\n" : "";
    if (current && current->index->identity.size + separator.size() + text.size() >= file_limit) {
        // Full: the file moves aside whole and a new one begins, so recording never stops.
        if (::rename(paths.current.c_str(), paths.rotated.c_str()) != 0) return std::unexpected(os_error(errno));
        (**files).indexes.erase(paths.rotated.string());
        (**files).remember(paths.rotated.string(), current->index);
        (**files).indexes.erase(paths.current.string());
        current.reset();
        separator.clear();
    }
    bool creating = !current;

    auto fd = TRY(open_file(paths.current, O_WRONLY | O_APPEND | O_CREAT));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(info.st_mode)) return fail(unsafe_or_full);
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(os_error(errno));
    std::uint64_t size_before = static_cast<std::uint64_t>(info.st_size);
    std::string record = separator + text + "\n";
    if (auto written = write_durably(fd.get(), record); !written) {
        (**files).indexes.erase(paths.current.string());
        return written;
    }
    if (creating) {
        // The new file's directory entry must survive a crash too.
        if (auto synced = sync_directory(paths.current.parent_path()); !synced) return synced;
    }

    auto index = creating ? std::make_shared<EventIndex>() : current->index;
    if (!creating && !(index->cacheable && index->identity.size == size_before)) {
        (**files).indexes.erase(paths.current.string());
        return {};
    }
    if (::fstat(fd.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == size_before + record.size()) {
        index->ids.emplace(id, index->lines.size());
        index->lines.push_back(EventLine{size_before + separator.size(), static_cast<std::uint32_t>(text.size())});
        index->ends_with_line_break = true;
        index->identity = files::identity_of(info);
        index->cacheable = true;
        (**files).remember(paths.current.string(), index);
    } else {
        (**files).indexes.erase(paths.current.string());
    }
    return {};
}

}  // namespace

Result<std::vector<Json>> runtime_events_read(const Scope& scope) { return read_at(scope); }

Result<void> runtime_event_append(const Scope& scope, const Json& event) { return append_at(scope, event); }

}  // namespace brivet::runtime_events
