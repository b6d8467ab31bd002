/*
 * Connects the project store to the command table. For each command registered here, an argument
 * struct lists through fields() how its JSON is read, and a function does the work and answers
 * with Json or a failure. The handlers share one ProjectStore and, where they need it, one
 * constant set of services through shared pointers, which keep both alive as long as the handlers.
 * The install function completes the services before it hands them over for registration.
 */
#include <exception>

#include "brivet_versions/store.hpp"
#include "common/json.hpp"
#include "ipc/blocking_work.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "platform/paths.hpp"
#include "project_remote_sources/resolve.hpp"
#include "projects/change_projects.hpp"
#include "projects/projects.hpp"
#include "projects/source_commands.hpp"
#include "projects/working_targets.hpp"

namespace brivet::projects {
namespace {

// Both limits are inclusive: eight project ids pass and nine are refused. The second one counts
// bytes, so an id of 256 bytes passes and one of 257 does not.
constexpr std::size_t context_project_limit = 8;
constexpr std::size_t context_brivet_id_limit = 256;

// Consumes the store: its text is moved into the document, so the caller must not read the store
// afterwards. An empty document means that a path, host or session file was not valid UTF-8.
Result<Json> store_json(Projects&& store) {
    auto document = projects_json(std::move(store));
    if (!document) return fail("Could not encode projects.");
    return std::move(*document);
}

// Stops at the first item that is not a UUID and returns its fault. Order and duplicates are kept,
// and an empty array gives an empty list; the length is checked later, in project_context_command.
json::Read<std::vector<Uuid>> read_uuid_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<Uuid> ids;
    for (const auto& item : value) {
        auto id = TRY(read_uuid(item));
        ids.push_back(id);
    }
    return ids;
}

struct ScopeArguments {
    chat_history::ChatScope scope;
    static ArgumentFields<ScopeArguments> fields() {
        return {field("scope", &ScopeArguments::scope, chat_history::read_chat_scope)};
    }
};

struct ChangeArguments {
    chat_history::ChatScope scope;
    ProjectChange change;
    static ArgumentFields<ChangeArguments> fields() {
        return {field("scope", &ChangeArguments::scope, chat_history::read_chat_scope),
                field("change", &ChangeArguments::change, read_project_change)};
    }
};

struct WorkingTargetArguments {
    chat_history::ChatScope scope;
    std::string brivet_id;
    static ArgumentFields<WorkingTargetArguments> fields() {
        return {field("scope", &WorkingTargetArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &WorkingTargetArguments::brivet_id)};
    }
};

struct ContextArguments {
    chat_history::ChatScope scope;
    std::string brivet_id;
    std::vector<Uuid> project_ids;
    bool include_brief = false;
    static ArgumentFields<ContextArguments> fields() {
        return {field("scope", &ContextArguments::scope, chat_history::read_chat_scope),
                field("brivetId", &ContextArguments::brivet_id),
                field("projectIds", &ContextArguments::project_ids, read_uuid_list),
                field("includeBrief", &ContextArguments::include_brief)};
    }
};

// The file is loaded anew for each call, so the answer does not depend on an earlier command
// having run.
Result<Json> load_command(const ProjectStore& store, const ScopeArguments& args) {
    return blocking_work("Could not load projects.", [&]() -> Result<Json> {
        auto path = TRY(store.path(args.scope));
        auto loaded = TRY(load(path));
        return store_json(std::move(loaded));
    });
}

Result<Json> change_command(ProjectStore& store, const ProjectServices& services, const ChangeArguments& args) {
    return blocking_work("Could not save projects.", [&]() -> Result<Json> {
        auto saved = TRY(change_projects(store, services, args.scope, args.change));
        // An empty result is a success without a store to show, so it becomes JSON null and not an
        // error.
        if (!saved) return Json(nullptr);
        return store_json(std::move(*saved));
    });
}

Result<Json> working_target_command(const ProjectStore& store, const WorkingTargetArguments& args) {
    // Not wrapped in blocking_work like the other commands, because this function is already the
    // form meant for callers on the runtime.
    auto target = TRY(configured_working_target(store, args.scope, args.brivet_id));
    if (!target) return Json(nullptr);
    auto written = working_target_json(*target);
    if (!written) return fail("path contains invalid UTF-8 characters");
    return std::move(*written);
}

Result<Json> project_context_command(const ProjectStore& store, const ContextArguments& args) {
    // Tested before any blocking work starts, so a refused request does not touch the store file.
    if (args.project_ids.size() > context_project_limit || args.brivet_id.empty() ||
        args.brivet_id.size() > context_brivet_id_limit) {
        return fail("Invalid Brivet project context request.");
    }
    return blocking_work("Could not load Brivet project context.", [&]() -> Result<Json> {
        auto path = TRY(store.path(args.scope));
        auto loaded = TRY(load(path));
        return project_context_rows(loaded, args.brivet_id, args.project_ids, args.include_brief);
    });
}

}  // namespace

std::shared_ptr<ProjectStore> register_commands(CommandTable& table, ProjectServices services) {
    auto data_dir = paths::data_dir();
    // Without a data directory the store is still created, with an empty option, so that the
    // commands can be registered all the same.
    auto store = std::make_shared<ProjectStore>(data_dir ? std::optional(*data_dir) : std::nullopt);
    auto shared_services = std::make_shared<const ProjectServices>(std::move(services));
    table.async<ScopeArguments>(
        "load_projects", [store](const ScopeArguments& args, CommandContext&) { return load_command(*store, args); });
    table.async<ChangeArguments>("change_projects",
                                 [store, shared_services](const ChangeArguments& args, CommandContext&) {
                                     return change_command(*store, *shared_services, args);
                                 });
    table.async<ContextArguments>("brivet_project_context", [store](const ContextArguments& args, CommandContext&) {
        return project_context_command(*store, args);
    });
    table.async<WorkingTargetArguments>(
        "brivet_working_target",
        [store](const WorkingTargetArguments& args, CommandContext&) { return working_target_command(*store, args); });
    register_source_commands(table, store, shared_services);
    return store;
}

void install(ModuleContext& context) {
    ProjectServices services = default_services(context.state.get<brivet_versions::Repositories>());
    // These members must be set before register_commands, which moves the services into a shared
    // constant object.
    services.choose_folder = context.dialogs.choose_folder;
    services.choose_file = context.dialogs.choose_file;
    services.resolve_codex_url = [](std::string_view link) { return project_remote_sources::resolve_codex_url(link); };
    register_commands(context.commands, std::move(services));
}

}  // namespace brivet::projects
