/*
 * Works out which directory a Brivet should work in and describes its projects as JSON rows. The
 * answer is built in layers: configured_target looks the chosen id up among the current grants,
 * working_target also checks a local directory on disk, and working_directory accepts local
 * targets only. In all three an empty success means nothing was chosen, while a failure means the
 * choice cannot be used. project_context_rows reports both outcomes as a status instead of
 * failing.
 */
#include "projects/working_targets.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "common/utf8.hpp"
#include "projects/folders.hpp"
#include "projects/source_rows.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// Looks in the Brivet's own grants first, then in the projects it is assigned to; null when
// neither has the id. The pointer is into store and lasts only while its directories stay
// unchanged.
const Directory* find_grant(const Projects& store, std::string_view brivet_id, const Uuid& directory_id) {
    auto entry = store.brivets.find(std::string(brivet_id));
    if (entry != store.brivets.end()) {
        for (const auto& directory : entry->second.directories) {
            if (directory.id == directory_id) return &directory;
        }
    }
    for (const auto& project : store.projects) {
        if (!project.has_brivet(brivet_id)) continue;
        for (const auto& directory : project.directories) {
            if (directory.id == directory_id) return &directory;
        }
    }
    return nullptr;
}

std::size_t grant_count(const Projects& store, std::string_view brivet_id) {
    std::size_t count = 0;
    if (auto entry = store.brivets.find(std::string(brivet_id)); entry != store.brivets.end()) {
        count += entry->second.directories.size();
    }
    // Grants are added up, not compared: a directory granted both directly and through a project
    // counts twice.
    for (const auto& project : store.projects) {
        if (project.has_brivet(brivet_id)) count += project.directories.size();
    }
    return count;
}

struct DirectoryStatus {
    std::string status;
    std::optional<std::string> error;
};

// Maps the outcomes of working_target to a status word. A remote target is called configured
// rather than ready because only local directories are looked up on disk.
DirectoryStatus directory_status(const Projects& store, std::string_view brivet_id) {
    auto target = store.working_target(brivet_id);
    if (!target) return {"unavailable", target.error().sentence};
    if (!*target) return {"not_selected", std::nullopt};
    return {(*target)->ssh_host ? "remote_configured" : "ready", std::nullopt};
}

}  // namespace

Result<std::optional<WorkingTarget>> Projects::configured_target(std::string_view brivet_id) const {
    auto entry = brivets.find(std::string(brivet_id));
    if (entry == brivets.end() || !entry->second.working_directory) return std::optional<WorkingTarget>();
    // The selection is only an id; losing the grant behind it must fail rather than quietly fall
    // back to another directory.
    const Directory* grant = find_grant(*this, brivet_id, *entry->second.working_directory);
    if (!grant) {
        return fail(
            "The selected working directory is no longer granted. Choose another workspace or explicitly select the "
            "personal workspace.");
    }
    if (grant->ssh_host) {
        if (!valid_ssh_alias(*grant->ssh_host)) return fail(std::string(invalid_host_sentence));
        if (!utf8::is_valid(grant->path)) return fail("The selected remote path is invalid.");
        TRY(validate_remote_path(grant->path, false));
    }
    return std::optional<WorkingTarget>(WorkingTarget{grant->id, grant->path, grant->ssh_host});
}

Result<std::optional<WorkingTarget>> Projects::working_target(std::string_view brivet_id) const {
    auto target = configured_target(brivet_id);
    // Failures, empty results and remote targets go back as they are: canonical_directory reads
    // the local disk, where a remote path has no meaning.
    if (!target || !*target || (*target)->ssh_host) return target;
    auto canonical = TRY(canonical_directory((*target)->path));
    // A grant covers the place it was given for. If the saved path now resolves elsewhere, for
    // example /a/work through a link to /b/work, the two differ and the grant must be given again.
    if (!same_path(canonical, (*target)->path)) {
        return fail("The selected working directory moved. Grant it again to use its new location.");
    }
    return target;
}

Result<std::optional<fs::path>> Projects::working_directory(std::string_view brivet_id) const {
    auto target = TRY(working_target(brivet_id));
    if (!target) return std::optional<fs::path>();
    if (target->ssh_host) {
        return fail(
            "The selected working directory is on an SSH host. Use a tool with remote workspace support or explicitly "
            "choose a local workspace.");
    }
    return std::optional<fs::path>(fs::path(target->path));
}

std::optional<Json> working_target_json(const WorkingTarget& target) {
    if (!utf8::is_valid(target.path)) return std::nullopt;
    Json out = {{"directoryId", target.directory_id.text()}, {"path", target.path}};
    if (target.ssh_host) {
        if (!utf8::is_valid(*target.ssh_host)) return std::nullopt;
        out["sshHost"] = *target.ssh_host;
    }
    return out;
}

Result<Json> project_context_rows(const Projects& store, std::string_view brivet_id,
                                  const std::vector<Uuid>& project_ids, bool include_brief) {
    Json rows = Json::array();
    // The working directory belongs to the Brivet, so every row shares it.
    DirectoryStatus status = directory_status(store, brivet_id);
    // Asked without the disk check, so a local directory that has moved still shows its target
    // beside the status unavailable; a failure leaves the target null.
    auto configured = store.configured_target(brivet_id);
    Json target = nullptr;
    if (configured && *configured) {
        auto written = working_target_json(**configured);
        if (!written) return fail("path contains invalid UTF-8 characters");
        target = std::move(*written);
    }
    std::size_t grants = grant_count(store, brivet_id);
    for (const auto& project : store.projects) {
        // An id listed twice still gives one row, and an id the store lacks gives none.
        if (std::find(project_ids.begin(), project_ids.end(), project.id) == project_ids.end()) continue;
        // An unassigned project still gets a row with its name and counts, but its brief,
        // citations and links are withheld.
        bool assigned = project.has_brivet(brivet_id);
        bool brief_visible = assigned && include_brief;
        Json citations = Json::array();
        if (brief_visible) {
            for (const auto& citation : project.brief_citations) citations.push_back(source_citation_json(citation));
        }
        Json links = Json::array();
        if (assigned) {
            for (const auto& link : project.links) links.push_back(source_row_json(source_metadata(link)));
        }
        rows.push_back(Json{
            {"id", project.id.text()},
            {"name", project.name},
            {"assigned", assigned},
            {"briefSaved", !trim_white_space(project.description).empty()},
            {"briefVisible", brief_visible},
            {"directoryConfigured", status.status == "ready" || status.status == "remote_configured"},
            {"directoryGrantCount", grants},
            {"projectDirectoryGrantCount", project.directories.size()},
            {"workingDirectoryStatus", status.status},
            {"workingDirectoryError", status.error ? Json(*status.error) : Json(nullptr)},
            {"workingTarget", target},
            {"brief", brief_visible ? Json(project.description) : Json(nullptr)},
            {"briefCitations", std::move(citations)},
            {"linkCount", project.links.size()},
            {"links", std::move(links)},
        });
    }
    return rows;
}

}  // namespace brivet::projects
