#include "brivet_versions/sync.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "brivet_versions/migration.hpp"
#include "brivet_versions/read_ahead.hpp"
#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "common/utf8.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::brivet_versions {
namespace {

using LegacyIndex = std::map<std::string, std::vector<std::string>>;  // id -> legacy history

bool exists_following_links(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<LegacyIndex> read_legacy_index(const Git& git, const fs::path& legacy) {
    LegacyIndex index;
    auto has_history = legacy_has_history(git, legacy);
    if (!has_history) return std::unexpected(has_history.error());
    if (!*has_history) return index;
    auto listed = git.run(legacy, {"ls-tree", "--name-only", "HEAD"});
    if (!listed) return std::unexpected(listed.error());
    for (const auto& name : output_lines(utf8::lossy(listed->out))) {
        if (!names_configuration_file(name)) continue;
        auto value = read_at(git, legacy, name, "HEAD");
        if (!value) return std::unexpected(value.error());
        auto id = validate(*value).value();
        if (filename(id) != name) return fail("Invalid Brivet history filename.");
        auto history = legacy_history(git, legacy, name);
        if (!history) return std::unexpected(history.error());
        index[id] = std::move(*history);
    }
    return index;
}

// A committed Brivet found by listing the scope directory, with the
// configuration its repository holds at HEAD.
struct Found {
    std::string id;
    Json configuration;
};

// The names of the directories in the scope directory that may hold a
// repository: hidden (staging) entries and anything but directories are
// passed over without a word.
Result<std::vector<std::string>> candidate_directories(const fs::path& root) {
    std::vector<std::string> names;
    if (!exists_following_links(root)) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(root.c_str()), ::closedir);
    if (!directory) return fail(io_error_text(errno));
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) return fail(io_error_text(errno));
            break;
        }
        std::string name = entry->d_name;
        if (name.starts_with('.')) continue;
        bool is_directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::lstat((root / name).c_str(), &info) != 0) return fail(io_error_text(errno));
            is_directory = S_ISDIR(info.st_mode);
        }
        if (is_directory) names.push_back(std::move(name));
    }
    return names;
}

// Every intact repository of the scope, however it came there. Directories
// that are not repositories yet are passed over without a word.
Result<std::vector<Found>> list_repositories(const Git& git, const fs::path& root) {
    auto names = candidate_directories(root);
    if (!names) return std::unexpected(names.error());
    std::vector<Found> found;
    for (const auto& name : *names) {
        fs::path repository = root / name;
        if (!exists_following_links(repository / ".git")) continue;
        auto listed = files_at_head(git, repository);
        if (!listed) return std::unexpected(listed.error());
        if (!*listed) continue;
        for (const auto& file : **listed) {
            if (!names_configuration_file(file)) continue;
            auto value = read_at(git, repository, file, "HEAD");
            if (!value) return std::unexpected(value.error());
            auto id = validate(*value).value();
            if (hash(id) != utf8::lossy(name) || filename(id) != file) {
                return fail("Invalid Brivet repository identity.");
            }
            found.push_back({std::move(id), std::move(*value)});
        }
    }
    return found;
}

// Makes sure a Brivet the interface sent, or one found only in the legacy
// repository, has its own repository.
Result<void> ensure_committed(const Git& git, const fs::path& root, const fs::path& legacy,
                              const LegacyIndex& legacy_index, const std::string& id, const Json* sent) {
    fs::path brivet_directory = root / hash(id);
    auto existing = existing_profile(git, brivet_directory, id);
    if (!existing) return std::unexpected(existing.error());
    // A repository that exists keeps its committed state; what was sent is not saved.
    if (*existing) return {};
    if (auto history = legacy_index.find(id); history != legacy_index.end()) {
        return migrate_profile(git, legacy, brivet_directory, id, history->second);
    }
    if (!sent) return {};
    auto saved = save_new_profile(git, brivet_directory, *sent, "", std::string(initial_commit_message));
    if (!saved) return std::unexpected(saved.error());
    return {};
}

}  // namespace

Result<std::vector<Record>> sync(const Git& git, const fs::path& root, const fs::path& legacy,
                                 const std::vector<Json>& configurations) {
    // Every configuration is checked before anything is read or written.
    std::vector<std::string> sent_ids;
    for (const auto& configuration : configurations) {
        auto id = validate(configuration);
        if (!id) return std::unexpected(id.error());
        sent_ids.push_back(std::move(*id));
    }

    auto legacy_index = read_legacy_index(git, legacy);
    if (!legacy_index) return std::unexpected(legacy_index.error());

    // What the steps below ask of the repositories already there is read
    // ahead, several at once; a listing that fails here fails again below.
    if (auto names = candidate_directories(root)) {
        std::vector<fs::path> repositories;
        for (const auto& name : *names) repositories.push_back(root / name);
        read_ahead(git, repositories);
    }

    for (std::size_t i = 0; i < configurations.size(); ++i) {
        auto ensured = ensure_committed(git, root, legacy, *legacy_index, sent_ids[i], &configurations[i]);
        if (!ensured) return std::unexpected(ensured.error());
    }
    // The sent Brivets all have repositories now; what remains is adopting
    // the ones that exist only in the legacy repository.
    const std::set<std::string> sent(sent_ids.begin(), sent_ids.end());
    for (const auto& [id, history] : *legacy_index) {
        if (sent.contains(id)) continue;
        auto ensured = ensure_committed(git, root, legacy, *legacy_index, id, nullptr);
        if (!ensured) return std::unexpected(ensured.error());
    }

    // Every sync also clears away what first saves killed half-way left behind.
    remove_abandoned_stages(root);
    auto found = list_repositories(git, root);
    if (!found) return std::unexpected(found.error());
    struct Listed {
        std::size_t sent_position;  // first occurrence in the sent list; not sent: after all
        std::string id;
        Record record;
    };
    std::map<std::string, std::size_t> first_sent;
    for (std::size_t i = 0; i < sent_ids.size(); ++i) first_sent.emplace(sent_ids[i], i);
    std::vector<Listed> listed;
    listed.reserve(found->size());
    for (auto& brivet : *found) {
        // The configuration was read at HEAD by the listing, under the same hold of the lock.
        auto current = ensure_tags(git, root / hash(brivet.id), brivet.id);
        if (!current) return std::unexpected(current.error());
        auto sent_at = first_sent.find(brivet.id);
        listed.push_back({sent_at == first_sent.end() ? std::numeric_limits<std::size_t>::max() : sent_at->second,
                          brivet.id, Record{std::move(brivet.configuration), std::move(*current)}});
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.sent_position, a.id) < std::tie(b.sent_position, b.id);
    });
    std::vector<Record> records;
    records.reserve(listed.size());
    for (auto& entry : listed) records.push_back(std::move(entry.record));
    return records;
}

}  // namespace brivet::brivet_versions
