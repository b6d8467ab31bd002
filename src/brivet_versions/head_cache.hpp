#pragma once

// What the version store remembers of its repositories between operations:
// answers that depend only on the commit a repository's HEAD names (the
// committed configuration, the files at HEAD, the file's last commit) and,
// for the version tags, on the tag references too. Asking git costs a
// process each time; looking at the reference files costs a few system calls.
//
// An answer is kept under the identity of the files that decide it (HEAD, the
// branch it names, the packed references, the tags) and used only while they
// are exactly as they were, so a repository changed in any way, by this
// store or by hand, is always asked again. Objects are never rewritten: a
// commit id always names the same contents.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivet_versions/references.hpp"
#include "common/json.hpp"

namespace brivet::brivet_versions {

class HeadCache {
public:
    // The remembered configuration stored in `file` at HEAD, checked by `validate`.
    const Json* configuration(const std::filesystem::path& repository, const HeadIdentity& head,
                              const std::string& file);
    void remember_configuration(const std::filesystem::path& repository, const HeadIdentity& head,
                                const std::string& file, Json configuration);

    // The names of the files at HEAD, as `git ls-tree --name-only HEAD` lists them.
    const std::vector<std::string>* files(const std::filesystem::path& repository, const HeadIdentity& head);
    void remember_files(const std::filesystem::path& repository, const HeadIdentity& head,
                        std::vector<std::string> files);

    // The last commit that changed `file`.
    const std::string* revision(const std::filesystem::path& repository, const HeadIdentity& head,
                                const std::string& file);
    void remember_revision(const std::filesystem::path& repository, const HeadIdentity& head,
                           const std::string& file, std::string revision);

    // What `ensure_tags` found when every commit of `file` already had its
    // tag: the file's revision and how many commits (versions) it has.
    struct Tagged {
        std::string revision;
        std::size_t versions = 0;
    };
    const Tagged* tagged(const std::filesystem::path& repository, const HeadIdentity& head, const TagsIdentity& tags,
                         const std::string& file);
    void remember_tagged(const std::filesystem::path& repository, const HeadIdentity& head, TagsIdentity tags,
                         const std::string& file, Tagged tagged);

    // After this store's own commit of `file` on top of `before` and the tag
    // of the new version: the repository as it is now. The rest of what was
    // known under `before` carries over; the commit changed only that file.
    void remember_commit(const std::filesystem::path& repository, const HeadIdentity& before, HeadIdentity after,
                         TagsIdentity tags, const std::string& file, Json configuration, Tagged tagged);

private:
    struct Entry {
        HeadIdentity head;
        std::optional<std::vector<std::string>> files;
        std::map<std::string, Json> configurations;
        std::map<std::string, std::string> revisions;
        std::optional<TagsIdentity> tags;
        std::map<std::string, Tagged> tagged;
    };

    // The entry of the repository under this HEAD; a different HEAD starts it afresh.
    Entry& entry(const std::filesystem::path& repository, const HeadIdentity& head);
    Entry* existing(const std::filesystem::path& repository, const HeadIdentity& head);

    // Configurations can be large; a workspace has a few hundred Brivets at most.
    static constexpr std::size_t max_entries = 1024;
    std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace brivet::brivet_versions
