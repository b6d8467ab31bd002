#include "brivet_versions/references.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

#include "brivet_versions/git_objects.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::brivet_versions {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * nanoseconds_per_second + time.tv_nsec;
}

FileState state_of(const struct stat& info) {
    return FileState{true,
                     info.st_dev,
                     info.st_ino,
                     static_cast<std::int64_t>(info.st_size),
                     nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

// The tick of the clock the kernel stamps file times with.
std::int64_t file_clock_tick() {
    struct timespec resolution {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return nanoseconds_per_second / 100;
    return std::max<std::int64_t>(nanoseconds(resolution), 1'000'000);
}

// Whether a file's times can be trusted to move with its next change: once
// the clock file times are taken from has ticked past them, a later change
// gets a later time. Where the file system keeps whole seconds (its times
// carry no nanoseconds), two seconds must pass.
bool settled(const FileState& state, std::int64_t now, LastChange last_change) {
    if (!state.present || last_change == LastChange::Ours) return true;
    const bool whole_seconds = state.modified_ns % nanoseconds_per_second == 0 &&
                               state.changed_ns % nanoseconds_per_second == 0;
    static const std::int64_t tick = file_clock_tick();
    const std::int64_t margin = whole_seconds ? 2 * nanoseconds_per_second : 2 * tick;
    return std::max(state.modified_ns, state.changed_ns) + margin < now;
}

std::int64_t now_ns() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// A regular file or nothing; anything else (a link, a directory) cannot vouch.
std::optional<FileState> file_state(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return FileState{};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return state_of(info);
}

// "ref: refs/heads/<name>\n" with a name git itself would write: no "..",
// nothing that could leave the refs directory.
std::optional<std::string> branch_named(std::string_view head) {
    constexpr std::string_view prefix = "ref: ";
    if (!head.starts_with(prefix) || !head.ends_with('\n')) return std::nullopt;
    head.remove_prefix(prefix.size());
    head.remove_suffix(1);
    if (!head.starts_with("refs/heads/") || head.size() == 11 || head.find("..") != std::string_view::npos ||
        head.ends_with('/') || head.find("//") != std::string_view::npos) {
        return std::nullopt;
    }
    for (char c : head) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '\\' || c == ':') return std::nullopt;
    }
    return std::string(head);
}

}  // namespace

namespace {

struct SmallFile {
    FileState state;
    std::string text;
};

// A regular file of at most 4 KiB with its state, both from one open file.
std::optional<SmallFile> read_small_file(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    UniqueFd file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096) return std::nullopt;
    char text[4097];
    ssize_t got;
    do {
        got = ::pread(file.get(), text, sizeof text, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || got != info.st_size) return std::nullopt;
    return SmallFile{state_of(info), std::string(text, static_cast<std::size_t>(got))};
}

}  // namespace

std::optional<HeadIdentity> head_identity(const fs::path& repository, LastChange last_change) {
    const fs::path git_directory = repository / ".git";
    auto head = read_small_file(git_directory / "HEAD");
    if (!head) return std::nullopt;
    auto branch = branch_named(head->text);
    if (!branch) return std::nullopt;
    HeadIdentity identity;
    identity.head = head->state;
    identity.branch = std::move(*branch);
    auto branch_ref = file_state(git_directory / identity.branch);
    auto packed_refs = file_state(git_directory / "packed-refs");
    if (!branch_ref || !packed_refs) return std::nullopt;
    identity.branch_ref = *branch_ref;
    identity.packed_refs = *packed_refs;

    const std::int64_t now = now_ns();
    if (!settled(identity.head, now, last_change) || !settled(identity.branch_ref, now, last_change) ||
        !settled(identity.packed_refs, now, last_change)) {
        return std::nullopt;
    }
    return identity;
}

std::optional<std::string> head_commit(const fs::path& repository) {
    auto head = read_small_file(repository / ".git" / "HEAD");
    auto branch = head ? branch_named(head->text) : std::nullopt;
    return branch ? loose_reference(repository, *branch) : std::nullopt;
}

std::optional<std::string> loose_reference(const fs::path& repository, const std::string& name) {
    auto ref = read_small_file(repository / ".git" / name);
    if (!ref || ref->text.size() != 41 || ref->text.back() != '\n') return std::nullopt;
    std::string object = ref->text.substr(0, 40);
    if (!is_object_id(object)) return std::nullopt;
    return object;
}

std::optional<TagsIdentity> tags_identity(const fs::path& repository, LastChange last_change) {
    const fs::path git_directory = repository / ".git";
    const fs::path tags = git_directory / "refs" / "tags";
    TagsIdentity identity;
    auto packed_refs = file_state(git_directory / "packed-refs");
    if (!packed_refs) return std::nullopt;
    identity.packed_refs = *packed_refs;

    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(tags.c_str()), ::closedir);
    if (!directory) return errno == ENOENT ? std::optional(identity) : std::nullopt;
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) return std::nullopt;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Subdirectories hold other tags than the store's; their own state
        // is enough to notice them change.
        struct stat info {};
        if (::lstat((tags / name).c_str(), &info) != 0) return std::nullopt;
        identity.loose.emplace_back(std::move(name), state_of(info));
    }
    std::sort(identity.loose.begin(), identity.loose.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::int64_t now = now_ns();
    if (!settled(identity.packed_refs, now, last_change)) return std::nullopt;
    for (const auto& [name, state] : identity.loose) {
        if (!settled(state, now, last_change)) return std::nullopt;
    }
    return identity;
}

bool no_packed_references(const fs::path& repository) {
    auto packed = read_small_file(repository / ".git" / "packed-refs");
    if (!packed) return false;
    // Only the header and peeled lines start otherwise than with an object id;
    // a file of comment lines alone names nothing.
    std::string_view text = packed->text;
    while (!text.empty()) {
        if (!text.starts_with('#')) return false;
        auto end = text.find('\n');
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace brivet::brivet_versions
