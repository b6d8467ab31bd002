#pragma once

// File primitives for the stores: no-follow opens, private modes, whole-file
// writes that are either fully there or not at all. Failures are described
// ("/path: Permission denied"); each store turns them into its own sentence.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace brivet::files {

template <class T>
using IoResult = std::expected<T, std::string>;

// "<path>: <strerror(errno)>", from the current errno.
std::string describe_errno(const std::filesystem::path& path);

// What tells a file's content apart without reading it: a cache keyed by it
// notices any change made through the file system.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& info);

// Creates `dir` and any missing parents with mode 0700; the leaf must be a
// real directory, not a symbolic link to one. The leaf's permission bits.
IoResult<mode_t> create_dirs(const std::filesystem::path& dir);

// create_dirs, then 0700 re-applied to the leaf.
IoResult<void> create_private_dirs(const std::filesystem::path& dir);

// Opens without following a symbolic link in the last component; O_CLOEXEC
// always. New files get `mode`.
IoResult<UniqueFd> open_no_follow(const std::filesystem::path& path, int flags, mode_t mode = 0600);

// True if the path exists and is a symbolic link (not followed).
bool is_symlink(const std::filesystem::path& path);

// Writes all bytes, retrying short writes and EINTR.
IoResult<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path_for_errors);

// Flushes a directory so a rename or a new entry inside it survives a crash.
IoResult<void> sync_dir(const std::filesystem::path& dir);

// Replaces `target` whole: a new exclusive temporary file beside it, all bytes,
// fsync, mode, rename over the target, fsync of the directory. The target is
// never seen half-written; on failure the temporary file is removed.
IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

// At most `limit` bytes from the descriptor's current position to its end,
// retrying short reads and EINTR; `size_hint` (the size fstat reported, say)
// sizes the first read, and the buffer grows from there. Reading stops at the
// limit, so a caller that must notice a longer file asks for one more byte.
// On a failed read, its errno.
std::expected<std::string, int> read_up_to(int fd, std::size_t limit, std::size_t size_hint);

// Reads a whole regular file, refusing a symbolic link, anything that is not
// a regular file (at once: a FIFO is not waited on) and anything larger than
// `cap` bytes.
IoResult<std::string> read_capped(const std::filesystem::path& path, std::size_t cap);

// A store's temporary file: ".tmp" and six letters or digits, beside the
// file it will become, mode 0600, open for reading and writing and locked
// (flock) by its writer until it is renamed or removed. A writer that dies
// leaves it behind unlocked, which is how a sweep tells the two apart.
struct StoreTemporary {
    std::filesystem::path path;
    UniqueFd fd;
};

// A new store temporary file in `dir`, or the errno of the failure.
std::expected<StoreTemporary, int> create_store_temporary(const std::filesystem::path& dir);

// Whether a directory entry's name is one a store temporary file is given.
bool is_store_temporary_name(std::string_view name);

// Removes the store temporary file at `path` when no writer holds it and it
// is over a minute old (a writer locks its file a moment after making it).
// Anything else at the path is left alone.
void remove_if_abandoned(const std::filesystem::path& path);

// remove_if_abandoned for every store temporary file in `dir`.
void sweep_abandoned_temporaries(const std::filesystem::path& dir);

// A read-write file in the temporary directory that has no name, so the
// system removes it when the last descriptor to it is closed.
IoResult<UniqueFd> anonymous_temp_file();

}  // namespace brivet::files
