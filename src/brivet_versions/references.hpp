#pragma once

// The identity of the files that decide what a repository's HEAD and its tags
// are: HEAD itself, the branch it names, the packed references and the tag
// references. Git replaces each of them whole (a new file renamed into
// place), so their state as lstat sees it changes with every change.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivet::brivet_versions {

// One file as lstat saw it; a missing file has a state too.
struct FileState {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileState&) const = default;
};

// HEAD, the branch it names and the packed references of one repository.
struct HeadIdentity {
    FileState head;
    std::string branch;  // "refs/heads/..." as HEAD names it
    FileState branch_ref;
    FileState packed_refs;

    bool operator==(const HeadIdentity&) const = default;
};

// Every entry of refs/tags by name, and the packed references.
struct TagsIdentity {
    std::vector<std::pair<std::string, FileState>> loose;
    FileState packed_refs;

    bool operator==(const TagsIdentity&) const = default;
};

// Whose change the files may have seen last. A file changed within the last
// tick of the clock file times are taken from could change again without its
// times moving, so its state vouches for nothing yet; unless the change was
// this store's own, just made under its lock (only this process writes the
// repositories).
enum class LastChange { Anyone, Ours };

// Nothing when the state cannot vouch for an answer: HEAD is not a plain
// file naming a branch, or a file changed too recently (above).
std::optional<HeadIdentity> head_identity(const std::filesystem::path& repository,
                                          LastChange last_change = LastChange::Anyone);
std::optional<TagsIdentity> tags_identity(const std::filesystem::path& repository,
                                          LastChange last_change = LastChange::Anyone);

// The commit HEAD's branch names, as git wrote it just now: nothing when it is
// not there as a loose reference of 40 hexadecimal digits.
std::optional<std::string> head_commit(const std::filesystem::path& repository);

// The object a loose reference ("refs/tags/v1.0.0") names, when it is a plain
// file of 40 hexadecimal digits and a line end; nothing otherwise.
std::optional<std::string> loose_reference(const std::filesystem::path& repository, const std::string& name);

// Whether the packed references file is there and names no reference at all
// (deleting a tag leaves one holding only its header line).
bool no_packed_references(const std::filesystem::path& repository);

}  // namespace brivet::brivet_versions
