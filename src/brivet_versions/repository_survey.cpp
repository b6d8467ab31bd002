#include "brivet_versions/repository_survey.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "brivet_versions/git_objects.hpp"
#include "brivet_versions/object_batch.hpp"
#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::brivet_versions {
namespace {

namespace fs = std::filesystem;

bool absent(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

bool empty_or_absent_directory(const fs::path& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(path.c_str()), ::closedir);
    if (!directory) return errno == ENOENT;
    while (dirent* entry = ::readdir(directory.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") return false;
    }
    return true;
}

// Every section of the repository's configuration is git's core one: no
// included files, no settings of log or diff that change what is listed.
// A "[" anywhere else, even inside a value, counts against it.
bool only_core_settings(const fs::path& config) {
    constexpr std::size_t config_limit = 64 * 1024;
    // Non-blocking, and a regular file only: a FIFO at the name would hold
    // the sync in open() until something wrote to it.
    UniqueFd fd(::open(config.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    auto content = files::read_up_to(fd.get(), config_limit + 1, static_cast<std::size_t>(info.st_size));
    if (!content || content->size() > config_limit) return false;
    const std::string& text = *content;
    for (auto open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
        std::string name = text.substr(open + 1, 5);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name.size() < 5 || !name.starts_with("core") ||
            std::string_view("] \t.\"").find(name[4]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// A history git lists as it is stored: not rewritten through grafts or
// replacement objects, not cut short, not shared with another repository.
bool plain_repository(const fs::path& repository) {
    const fs::path git_directory = repository / ".git";
    return absent(git_directory / "shallow") && absent(git_directory / "commondir") &&
           absent(git_directory / "info" / "grafts") && empty_or_absent_directory(git_directory / "refs" / "replace") &&
           only_core_settings(git_directory / "config");
}

struct Snapshot {
    CommitLinks links;
    std::vector<TreeEntry> entries;
};

std::optional<Snapshot> read_snapshot(ObjectBatch& batch, const std::string& commit) {
    auto object = batch.read(commit);
    if (!object || object->type != "commit") return std::nullopt;
    auto links = commit_links(object->content);
    if (!links) return std::nullopt;
    auto tree = batch.read(links->tree);
    if (!tree || tree->type != "tree") return std::nullopt;
    auto entries = tree_entries(tree->content);
    if (!entries) return std::nullopt;
    return Snapshot{std::move(*links), std::move(*entries)};
}

std::optional<TreeEntry> entry_named(const std::vector<TreeEntry>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TreeEntry& e) { return e.name == name; });
    if (found == entries.end()) return std::nullopt;
    return *found;
}

// The commits that changed the file, oldest first, as `git log --reverse --
// file` lists them: in a history without merges, every commit whose entry
// for the file (mode and object) differs from its parent's, the first commit
// when it has the file at all. Merges are simplified by rules not repeated here.
std::optional<std::vector<std::string>> file_commits(ObjectBatch& batch, std::string commit, Snapshot snapshot,
                                                     const std::string& name) {
    std::vector<std::string> newest_first;
    auto entry = entry_named(snapshot.entries, name);
    while (true) {
        if (snapshot.links.parents.size() > 1) return std::nullopt;
        if (snapshot.links.parents.empty()) {
            if (entry) newest_first.push_back(commit);
            break;
        }
        std::string parent_commit = snapshot.links.parents.front();
        auto parent = read_snapshot(batch, parent_commit);
        if (!parent) return std::nullopt;
        auto parent_entry = entry_named(parent->entries, name);
        if (entry != parent_entry) newest_first.push_back(commit);
        commit = std::move(parent_commit);
        snapshot = std::move(*parent);
        entry = std::move(parent_entry);
    }
    std::reverse(newest_first.begin(), newest_first.end());
    return newest_first;
}

// A tag name git takes as it is, with nothing for it to skip or refuse.
bool plain_tag_name(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && !name.ends_with(".lock") &&
           name.find("..") == std::string_view::npos && std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
           });
}

// Whether every commit of the file carries its version tag "v1.0.N", as the
// tag listing would show: every tag of the repository is a loose reference
// whose object git has (the listing reads them all, and what annotated tags
// name, and fails on a missing one), and an annotated tag names its commit
// directly.
bool every_version_tagged(ObjectBatch& batch, const fs::path& repository, const TagsIdentity& tags,
                          const std::vector<std::string>& commits) {
    if (tags.packed_refs.present && !no_packed_references(repository)) return false;
    std::map<std::string, std::string> tagged;
    for (const auto& [name, state] : tags.loose) {
        if (!plain_tag_name(name)) return false;
        auto object_id = loose_reference(repository, "refs/tags/" + name);
        if (!object_id) return false;
        auto object = batch.read(*object_id);
        if (!object) return false;
        if (object->type != "tag") {
            tagged[name] = *object_id;
            continue;
        }
        // The listing reads what an annotated tag names, too.
        auto target = tagged_object(object->content);
        if (!target) return false;
        if (std::find(commits.begin(), commits.end(), *target) == commits.end() && !batch.read(*target)) return false;
        tagged[name] = *target;
    }
    for (std::size_t number = 0; number < commits.size(); ++number) {
        auto tag = tagged.find("v1.0." + std::to_string(number));
        if (tag == tagged.end() || tag->second != commits[number]) return false;
    }
    return true;
}

}  // namespace

std::optional<RepositorySurvey> survey_repository(const Git& git, const fs::path& repository,
                                                  std::chrono::steady_clock::time_point deadline) {
    // The identities come first, so a change made while git answers is
    // noticed by the next look at them.
    auto head = head_identity(repository);
    if (!head) return std::nullopt;
    RepositorySurvey survey{repository, std::move(*head), tags_identity(repository), {}, {}, {}, {}};
    auto commit = head_commit(repository);
    if (!commit || !plain_repository(repository)) return std::nullopt;

    auto batch = ObjectBatch::open(git, repository, deadline);
    if (!batch) return std::nullopt;
    auto snapshot = read_snapshot(*batch, *commit);
    if (!snapshot) return std::nullopt;

    std::vector<std::string> names;
    for (const auto& entry : snapshot->entries) names.push_back(entry.name);
    if (std::all_of(names.begin(), names.end(), listed_unquoted)) survey.files = std::move(names);

    for (const auto& entry : snapshot->entries) {
        if (!names_configuration_file(entry.name)) continue;
        auto blob = batch->read(entry.id);
        if (!blob || blob->type != "blob") continue;
        auto configuration = parse_configuration(blob->content);
        if (!configuration) continue;
        const bool own_file = filename(validate(*configuration).value()) == entry.name;
        survey.configurations.emplace(entry.name, std::move(*configuration));
        // Only a Brivet's own file has its history asked for.
        if (!own_file) continue;
        auto commits = file_commits(*batch, *commit, *snapshot, entry.name);
        if (!commits || commits->empty()) continue;
        survey.revisions.emplace(entry.name, commits->back());
        if (survey.tags && every_version_tagged(*batch, repository, *survey.tags, *commits)) {
            survey.tagged.emplace(entry.name, HeadCache::Tagged{commits->back(), commits->size()});
        }
    }
    return survey;
}

void remember_survey(HeadCache& cache, RepositorySurvey survey) {
    const auto& repository = survey.repository;
    const auto& head = survey.head;
    if (survey.files) cache.remember_files(repository, head, std::move(*survey.files));
    for (auto& [file, configuration] : survey.configurations) {
        cache.remember_configuration(repository, head, file, std::move(configuration));
    }
    for (auto& [file, revision] : survey.revisions)
        cache.remember_revision(repository, head, file, std::move(revision));
    for (auto& [file, tagged] : survey.tagged) cache.remember_tagged(repository, head, *survey.tags, file, tagged);
}

}  // namespace brivet::brivet_versions
