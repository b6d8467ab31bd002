#include <exception>

#include "app/command_table.hpp"
#include "common/json.hpp"
#include "platform/paths.hpp"
#include "projects/change_projects.hpp"
#include "projects/projects.hpp"
#include "projects/working_targets.hpp"

namespace brivet::projects {
namespace {

constexpr std::size_t context_project_limit = 8;
constexpr std::size_t context_brivet_id_limit = 256;

// The work of an asynchronous command; whatever escapes it ends the call
// with the command's fixed sentence.
template <class Work>
Result<Json> blocking_work(std::string_view failed, Work&& work) {
    try {
        return work();
    } catch (...) {
        return fail(std::string(failed));
    }
}

Result<Json> store_json(const Projects& store) {
    auto document = projects_json(store);
    if (!document) return fail("Could not encode projects.");
    return std::move(*document);
}

json::Read<std::vector<Uuid>> read_uuid_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<Uuid> ids;
    for (const auto& item : value) {
        auto id = read_uuid(item);
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
    }
    return ids;
}

Result<Json> load_command(const ProjectStore& store, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    return blocking_work("Could not load projects.", [&]() -> Result<Json> {
        auto path = store.path(*scope);
        if (!path) return std::unexpected(path.error());
        auto loaded = load(*path);
        if (!loaded) return std::unexpected(loaded.error());
        return store_json(*loaded);
    });
}

Result<Json> change_command(ProjectStore& store, const ProjectServices& services, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto change = args.read("change", read_project_change);
    if (!change) return std::unexpected(change.error());
    return blocking_work("Could not save projects.", [&]() -> Result<Json> {
        auto saved = change_projects(store, services, *scope, *change);
        if (!saved) return std::unexpected(saved.error());
        if (!*saved) return Json(nullptr);
        return store_json(**saved);
    });
}

Result<Json> working_target_command(const ProjectStore& store, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivet_id = args.string("brivetId");
    if (!brivet_id) return std::unexpected(brivet_id.error());
    auto target = configured_working_target(store, *scope, *brivet_id);
    if (!target) return std::unexpected(target.error());
    if (!*target) return Json(nullptr);
    auto written = working_target_json(**target);
    if (!written) return fail("path contains invalid UTF-8 characters");
    return std::move(*written);
}

Result<Json> project_context_command(const ProjectStore& store, const Args& args) {
    auto scope = args.read("scope", chat_history::read_chat_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivet_id = args.string("brivetId");
    if (!brivet_id) return std::unexpected(brivet_id.error());
    auto project_ids = args.read("projectIds", read_uuid_list);
    if (!project_ids) return std::unexpected(project_ids.error());
    auto include_brief = args.boolean("includeBrief");
    if (!include_brief) return std::unexpected(include_brief.error());
    if (project_ids->size() > context_project_limit || brivet_id->empty() ||
        brivet_id->size() > context_brivet_id_limit) {
        return fail("Invalid Brivet project context request.");
    }
    return blocking_work("Could not load Brivet project context.", [&]() -> Result<Json> {
        auto path = store.path(*scope);
        if (!path) return std::unexpected(path.error());
        auto loaded = load(*path);
        if (!loaded) return std::unexpected(loaded.error());
        return project_context_rows(*loaded, *brivet_id, *project_ids, *include_brief);
    });
}

}  // namespace

std::shared_ptr<ProjectStore> install(CommandTable& table, ProjectServices services) {
    auto data_dir = paths::data_dir();
    auto store = std::make_shared<ProjectStore>(data_dir ? std::optional(*data_dir) : std::nullopt);
    auto shared_services = std::make_shared<const ProjectServices>(std::move(services));
    table.async("load_projects", {"scope"},
                [store](const Args& args, CommandContext&) { return load_command(*store, args); });
    table.async("change_projects", {"scope", "change"}, [store, shared_services](const Args& args, CommandContext&) {
        return change_command(*store, *shared_services, args);
    });
    table.async("brivet_project_context", {"scope", "brivetId", "projectIds", "includeBrief"},
                [store](const Args& args, CommandContext&) { return project_context_command(*store, args); });
    table.async("brivet_working_target", {"scope", "brivetId"},
                [store](const Args& args, CommandContext&) { return working_target_command(*store, args); });
    return store;
}

}  // namespace brivet::projects
