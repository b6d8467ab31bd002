/*
 * Maps a scope and conversation id to a journal path, and does the checked opening, reading and
 * flushing behind it. For a write, inspect_scope_directory with create set has to run before
 * private_file, which makes no directories. For a read, open_journal judges the path through
 * inspect_journal and then judges the opened descriptor again; checked_bytes builds on that to
 * load the whole file, while FileSource serves windows of a descriptor. Failures come back as
 * Result values, and only FileSource keeps state between calls.
 */
#include "chat_history/journal_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

#include "chat_history/journal_format.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/process_info.hpp"

namespace brivet::chat_history {
namespace {

struct DirectoryState {
    bool exists = false;
    mode_t mode = 0;
};

// A missing directory is an answer, not a failure, so callers can decide whether to create it.
// Because lstat describes a link itself, a link to a directory fails S_ISDIR.
Result<DirectoryState> check_directory(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return DirectoryState{};
        return fail("could not inspect chat directory");
    }
    if (!S_ISDIR(info.st_mode)) return fail("chat directory is not a regular directory; no files were changed");
    // The mask keeps the setuid, setgid and sticky bits too, so a directory at 02700 counts as
    // different from 0700 and gets its mode reset.
    return DirectoryState{true, static_cast<mode_t>(info.st_mode & 07777)};
}

// Like files::open_no_follow, but keeps errno's cause so a link can be told apart.
std::expected<UniqueFd, int> open_without_following(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        // The 0600 matters only when flags include O_CREAT; a read passes no such flag and the
        // argument is ignored.
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    auto dir = paths::data_dir();
    if (!dir) return fail("application data directory is unavailable");
    return *dir;
}

Result<std::filesystem::path> scope_path(const std::filesystem::path& app_data, const ChatScope& scope) {
    auto hash = TRY(chat_scope_hash(scope));
    return app_data / "chats" / "v1" / hash;
}

std::string conversation_hash(std::string_view conversation_id) { return crypto::sha256_hex(conversation_id); }

Result<std::filesystem::path> journal_path(const std::filesystem::path& app_data, const ChatScope& scope,
                                           std::string_view conversation_id) {
    // Any string hashes to a well-formed file name, so a bad id has to be refused before hashing.
    if (!identifier(conversation_id, record_id_limit)) return fail("invalid conversation ID");
    auto dir = TRY(scope_path(app_data, scope));
    return dir / (conversation_hash(conversation_id) + ".jsonl");
}

Result<std::optional<std::filesystem::path>> inspect_scope_directory(const std::filesystem::path& app_data,
                                                                     const ChatScope& scope, bool create) {
    auto scope_dir = TRY(scope_path(app_data, scope));
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(app_data, error);
        if (error) return fail("could not create application data directory");
    }
    // Parents come before children: mkdir makes one level only, and a child is looked at only
    // after its parent proved to be a real directory.
    const std::filesystem::path chain[] = {app_data / "chats", app_data / "chats" / "v1", scope_dir};
    for (const auto& dir : chain) {
        auto state = TRY(check_directory(dir));
        if (!create) {
            if (!state.exists) return std::optional<std::filesystem::path>();
            continue;
        }
        if (!state.exists) {
            if (::mkdir(dir.c_str(), 0700) != 0) return fail("could not create private chat directory");
            state.mode = 0;  // whatever the umask left, set it below
        }
        // Only when it differs: a chmod dirties the inode and makes every flush below a journal commit.
        if (state.mode != 0700 && ::chmod(dir.c_str(), 0700) != 0) return fail("could not protect chat directory");
        // The parent is flushed as well because it holds the entry naming this directory.
        // Directories that already existed are flushed too, which covers one whose creator stopped
        // before its own flush.
        TRY(sync_directory(dir));
        TRY(sync_directory(dir.parent_path()));
    }
    return std::optional<std::filesystem::path>(scope_dir);
}

Result<void> sync_directory(const std::filesystem::path& dir) {
    if (!files::sync_dir(dir)) return fail("could not durably synchronize chat directory");
    return {};
}

Result<UniqueFd> private_file(const std::filesystem::path& path, bool create_new, bool append) {
    struct stat info {};
    // A failed lstat is let through: a missing file is the normal case when creating, and the open
    // reports other trouble.
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return fail("journal or recovery target is not a regular file");
    }
    // Non-blocking so a FIFO swapped in after the check cannot hang the window.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (create_new ? O_EXCL : 0) | (append ? O_APPEND : 0);
    auto fd = open_without_following(path, flags);
    if (!fd) {
        if (fd.error() == ELOOP) return fail("journal or recovery target is not a regular file");
        return fail("could not open private journal for writing");
    }
    // Judges the file actually opened, since the path may have been replaced after the lstat. A
    // FIFO that has a reader opens successfully and is turned away here.
    if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail("journal or recovery target is not a regular file");
    }
    // The mode given to open applies only to a new file and is narrowed by the umask; an existing
    // file at 0644 is brought to 0600 here.
    if (::fchmod(fd->get(), 0600) != 0) return fail("could not protect journal permissions");
    return std::move(*fd);
}

Result<std::optional<FileIdentity>> inspect_journal(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<FileIdentity>();
        return fail("could not inspect chat journal");
    }
    if (!S_ISREG(info.st_mode)) return fail("chat journal is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > journal_byte_limit) {
        return fail("chat journal exceeds the safe read limit; history was preserved");
    }
    return std::optional<FileIdentity>(files::identity_of(info));
}

Result<std::optional<OpenJournal>> open_journal(const std::filesystem::path& path) {
    auto inspected = TRY(inspect_journal(path));
    // Only a file missing at this point counts as no journal; one that vanishes before the open
    // below is a failure.
    if (!inspected) return std::optional<OpenJournal>();
    // The check above is for the sentences; the no-follow open is what keeps a
    // link swapped in meanwhile from being read.
    auto fd = open_without_following(path, O_RDONLY | O_NONBLOCK);
    if (!fd) {
        if (fd.error() == ELOOP) return fail("chat journal is not a regular file");
        return fail("could not open chat journal");
    }
    struct stat info {};
    // Size and type are taken again from the descriptor, so the returned identity belongs to the
    // file that will be read.
    if (::fstat(fd->get(), &info) != 0) return fail("could not read chat journal");
    if (!S_ISREG(info.st_mode)) return fail("chat journal is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > journal_byte_limit) {
        return fail("chat journal grew beyond the safe read limit");
    }
    return std::optional<OpenJournal>(OpenJournal{std::move(*fd), files::identity_of(info)});
}

// The view points into buffer_ and lasts until a later call refills it. It may hold more than
// wanted; it holds less only when the file ended, which scan_journal relies on to recognise the
// tail.
Result<std::string_view> FileSource::bytes_at(std::uint64_t offset, std::size_t wanted) {
    const std::uint64_t end = start_ + filled_;
    // With 100 bytes loaded from offset 0, asking for 40 at offset 60 is served from the buffer,
    // while 41 forces a new read at 60 unless the file is known to end there.
    if (loaded_ && offset >= start_ && offset <= end && (offset + wanted <= end || at_end_)) {
        return std::string_view(buffer_.data(), filled_).substr(static_cast<std::size_t>(offset - start_));
    }
    const std::size_t size = std::max(wanted, window_);
    if (buffer_.size() < size) buffer_.resize(size);
    std::size_t filled = 0;
    bool at_end = false;
    // pread may return short counts, so the loop runs until the window is full or a zero marks the
    // end. A file ending exactly at the window's edge leaves at_end false, and the next read finds
    // the end.
    while (filled < size) {
        ssize_t got = ::pread(fd_, buffer_.data() + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The buffer may be partly overwritten while start_ and filled_ still describe the old
            // window, so it must not be served again.
            loaded_ = false;
            return fail("could not read chat journal");
        }
        if (got == 0) {
            at_end = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    loaded_ = true;
    start_ = offset;
    filled_ = filled;
    at_end_ = at_end;
    return std::string_view(buffer_.data(), filled);
}

Result<JournalBytes> checked_bytes(const std::filesystem::path& path) {
    auto opened = TRY(open_journal(path));
    if (!opened) return JournalBytes{};
    int fd = opened->fd.get();
    // At most one byte past the cap, so a file that grew since the check cannot push the read further.
    auto bytes = files::read_up_to(fd, journal_byte_limit + 1, static_cast<std::size_t>(opened->identity.size));
    if (!bytes) return fail("could not read chat journal");
    // The extra byte requested above separates a file exactly at the cap, which is accepted, from
    // a larger one.
    if (bytes->size() > journal_byte_limit) return fail("chat journal grew beyond the safe read limit");
    JournalBytes journal;
    journal.bytes = std::move(*bytes);
    struct stat info {};
    // If 500 bytes were read and the file now holds 650, the bytes are still returned but without
    // an identity.
    if (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == journal.bytes.size()) {
        journal.identity = files::identity_of(info);
    }
    return journal;
}

bool abandoned_deletion_copy(const std::filesystem::path& file) {
    const std::filesystem::path file_name = file.filename();
    std::string_view name = file_name.native();
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto is_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
    auto all = [](std::string_view text, auto accept) {
        return !text.empty() && std::all_of(text.begin(), text.end(), accept);
    };
    // "<conversation hash>.delete-<process id>-<nanoseconds>.tmp"
    constexpr std::string_view middle = ".delete-";
    if (name.size() < 64 + middle.size() || !all(name.substr(0, 64), is_hex) ||
        name.substr(64, middle.size()) != middle || !name.ends_with(".tmp")) {
        return false;
    }
    // The subtraction cannot wrap: the middle ends in a dash, so ".tmp" cannot overlap it and the
    // name has at least 76 characters. A name ending ".delete-4211-17000.tmp" leaves "4211-17000".
    std::string_view numbers = name.substr(64 + middle.size(), name.size() - 64 - middle.size() - 4);
    auto dash = numbers.find('-');
    if (dash == std::string_view::npos || !all(numbers.substr(dash + 1), is_digit)) return false;
    std::string_view digits = numbers.substr(0, dash);
    pid_t pid = 0;
    // On overflow from_chars still consumes the digits but leaves pid at 0, so the pid <= 0 test
    // rejects a number too large for pid_t.
    if (!all(digits, is_digit) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ptr != digits.data() + digits.size() ||
        pid <= 0) {
        return false;
    }
    // A copy carrying our own id may belong to a deletion still in progress here.
    if (pid == ::getpid()) return false;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return !process::may_still_run(pid, process::modified_at(info));
}

std::optional<FileIdentity> identity_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return files::identity_of(info);
}

Result<std::uint64_t> epoch_nanoseconds() {
    struct timespec now {};
    // A negative second count would turn into a huge value in the unsigned cast below.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return fail("system clock is invalid");
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::filesystem::path fragment_path(const std::filesystem::path& journal, std::uint64_t nanoseconds,
                                    std::uint64_t counter) {
    auto path = journal;
    // Only ".jsonl" is replaced, as the hex stem has no dot, and replace_extension supplies the
    // leading one. For process 42, time 7 and counter 2, "<hash>.jsonl" becomes
    // "<hash>.torn-42-7-2.fragment".
    return path.replace_extension("torn-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds) + "-" +
                                  std::to_string(counter) + ".fragment");
}

std::filesystem::path temporary_path(const std::filesystem::path& journal, std::uint64_t nanoseconds) {
    auto path = journal;
    // abandoned_deletion_copy parses this exact shape, so the two must change together or leftover
    // copies stop being recognised.
    return path.replace_extension("delete-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds) + ".tmp");
}

}  // namespace brivet::chat_history
