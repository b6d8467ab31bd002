/*
 * Reaches files through a chain of directory descriptors, so a folder swapped for a link after it
 * was opened cannot change where later steps land. open_dir_below yields the descriptor that the
 * other functions take as `dir`, and they act on one name inside it. Files are opened first and
 * judged by fstat on the open descriptor, so the check and the use concern the same file.
 */
#include "agent_runs/no_follow_dirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace brivet::agent_runs {
namespace {

std::string refused_link(const std::filesystem::path& path) {
    return path.native() + ": is a symbolic link, which is not followed here";
}

// Used after a failed open to choose the message; a failing lookup counts as no link, and the
// caller then reports the original error.
bool is_link_at(int dir, const std::string& name) {
    struct stat info {};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

files::IoResult<UniqueFd> open_dir_below(const std::filesystem::path& root, const std::vector<std::string>& components,
                                         bool create) {
    // The root itself may be a link, as it is opened without O_NOFOLLOW; the refusal starts with
    // the components below it.
    UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return std::unexpected(files::describe_errno(root));
    std::filesystem::path shown = root;
    // Each component must be a single name: O_NOFOLLOW guards just the last part of a path, so in
    // "a/b" a link at "a" would be followed.
    for (const auto& name : components) {
        shown /= name;
        // EEXIST is accepted whatever the entry is; the open below then decides whether it is a
        // real folder.
        if (create && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(files::describe_errno(shown));
        }
        UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // The link check makes a system call of its own that can overwrite errno, so the value
            // from the open is saved and put back for the message.
            int error = errno;
            if (is_link_at(current.get(), name)) return std::unexpected(refused_link(shown));
            errno = error;
            return std::unexpected(files::describe_errno(shown));
        }
        current = std::move(next);
    }
    return current;
}

files::IoResult<void> write_file_at(int dir, std::string_view name, std::string_view bytes,
                                    const std::filesystem::path& shown_path) {
    std::string file(name);
    // Non-blocking, so a FIFO planted under the name cannot hang us.
    UniqueFd fd(::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        int error = errno;
        if (is_link_at(dir, file)) return std::unexpected(refused_link(shown_path));
        errno = error;
        return std::unexpected(files::describe_errno(shown_path));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(files::describe_errno(shown_path));
    if (!S_ISREG(info.st_mode)) return std::unexpected(shown_path.native() + ": is not a regular file");
    // Truncating here rather than with O_TRUNC in the open leaves the content alone until the
    // entry is known to be a regular file.
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(files::describe_errno(shown_path));
    return files::write_all(fd.get(), bytes, shown_path);
}

files::IoResult<std::string> read_file_at(int dir, std::string_view name, std::size_t cap,
                                          const std::filesystem::path& shown_path) {
    std::string file(name);
    UniqueFd fd(::openat(dir, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::unexpected(files::describe_errno(shown_path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(files::describe_errno(shown_path));
    if (!S_ISREG(info.st_mode)) return std::unexpected(shown_path.native() + ": is not a regular file");
    // One byte beyond the cap is enough to tell a full file from an oversized one: with a cap of
    // 65536, a file of 65536 bytes passes and a read of 65537 fails. Counting what was read also
    // covers a file that grows after fstat.
    auto bytes = files::read_up_to(fd.get(), cap + 1, static_cast<std::size_t>(info.st_size));
    if (!bytes) {
        errno = bytes.error();
        return std::unexpected(files::describe_errno(shown_path));
    }
    if (bytes->size() > cap)
        return std::unexpected(shown_path.native() + ": is larger than " + std::to_string(cap) + " bytes");
    return std::move(*bytes);
}

// Any lookup failure, not just a missing entry, gives false.
bool entry_exists_at(int dir, std::string_view name) {
    struct stat info {};
    return ::fstatat(dir, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_tree_at(int dir, std::string_view name) {
    std::string entry(name);
    // Unlinking first removes files and links themselves without looking at a target. EISDIR or
    // EPERM suggests a folder, which needs emptying first; other errors end the attempt silently.
    if (::unlinkat(dir, entry.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    int sub = ::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    DIR* listing = ::fdopendir(sub);
    if (!listing) {
        ::close(sub);
        return;
    }
    // Names are collected before anything is deleted, because changing a folder while readdir
    // walks it may make entries show up or not unpredictably. Once fdopendir succeeds the listing
    // owns `sub`, so closedir closes it.
    std::vector<std::string> children;
    while (dirent* child = ::readdir(listing)) {
        std::string_view child_name = child->d_name;
        if (child_name != "." && child_name != "..") children.emplace_back(child_name);
    }
    for (const auto& child : children) remove_tree_at(::dirfd(listing), child);
    ::closedir(listing);
    ::unlinkat(dir, entry.c_str(), AT_REMOVEDIR);
}

}  // namespace brivet::agent_runs
