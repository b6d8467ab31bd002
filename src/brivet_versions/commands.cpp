#include "brivet_versions/commands.hpp"

#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"
#include "ipc/module.hpp"

namespace brivet::brivet_versions {
namespace {

json::Read<std::vector<Json>> read_configurations(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    return std::vector<Json>(value.begin(), value.end());
}

struct StorePaths {
    fs::path root;
    fs::path legacy;
};

Result<StorePaths> store_paths(const Scope& scope) {
    auto root = TRY(scope_root(scope));
    auto legacy = TRY(legacy_repository(scope));
    return StorePaths{std::move(root), std::move(legacy)};
}

// Runs the store work under the lock and turns its result into JSON. The
// command already runs on the runtime's pool, so the work runs right here.
template <class Work>
Result<Json> under_lock(Repositories& repositories, Work&& work) {
    auto outcome = repositories.locked(std::forward<Work>(work));
    if (!outcome) return fail(std::string(history_busy));
    if (!*outcome) return std::unexpected(outcome->error());
    if constexpr (requires { to_json(**outcome); }) {
        return to_json(**outcome);
    } else {
        Json list = Json::array();
        for (const auto& item : **outcome) list.push_back(to_json(item));
        return list;
    }
}

struct SyncArguments {
    Scope scope;
    std::vector<Json> brivets;
    static ArgumentFields<SyncArguments> fields() {
        return {field("scope", &SyncArguments::scope, read_scope),
                field("brivets", &SyncArguments::brivets, read_configurations)};
    }
};

Result<Json> sync_command(Repositories& repositories, const SyncArguments& args) {
    auto paths = TRY(store_paths(args.scope));
    return under_lock(repositories, [&](const Git& git) { return sync(git, paths.root, paths.legacy, args.brivets); });
}

struct HistoryArguments {
    Scope scope;
    std::string id;
    static ArgumentFields<HistoryArguments> fields() {
        return {field("scope", &HistoryArguments::scope, read_scope), field("id", &HistoryArguments::id)};
    }
};

Result<Json> history_command(Repositories& repositories, const HistoryArguments& args) {
    auto paths = TRY(store_paths(args.scope));
    return under_lock(repositories,
                      [&](const Git& git) { return history_entry(git, paths.root, paths.legacy, args.id); });
}

struct RestoreArguments {
    Scope scope;
    std::string id;
    std::string commit;
    std::string expected;
    static ArgumentFields<RestoreArguments> fields() {
        return {field("scope", &RestoreArguments::scope, read_scope), field("id", &RestoreArguments::id),
                field("commit", &RestoreArguments::commit), field("expected", &RestoreArguments::expected)};
    }
};

Result<Json> restore_command(Repositories& repositories, const RestoreArguments& args) {
    auto paths = TRY(store_paths(args.scope));
    return under_lock(repositories, [&](const Git& git) {
        return restore_entry(git, paths.root, paths.legacy, args.id, args.commit, args.expected);
    });
}

struct SaveArguments {
    Scope scope;
    Json brivet;
    std::string expected;
    std::string message;
    static ArgumentFields<SaveArguments> fields() {
        return {field("scope", &SaveArguments::scope, read_scope), field("brivet", &SaveArguments::brivet),
                field("expected", &SaveArguments::expected), field("message", &SaveArguments::message)};
    }
};

Result<Json> save_command(Repositories& repositories, const SaveArguments& args) {
    // An invalid configuration is reported before the scope is looked at.
    TRY(validate(args.brivet));
    auto paths = TRY(store_paths(args.scope));
    return under_lock(repositories, [&](const Git& git) {
        return save_resolved_profile(git, paths.root, paths.legacy, args.brivet, args.expected,
                                     commit_message(args.message));
    });
}

}  // namespace

void register_commands(CommandTable& table, Repositories& repositories) {
    Repositories* store = &repositories;
    table.async<SyncArguments>("brivet_versions_sync", [store](const SyncArguments& args, CommandContext&) {
        return sync_command(*store, args);
    });
    table.async<HistoryArguments>("brivet_version_history", [store](const HistoryArguments& args, CommandContext&) {
        return history_command(*store, args);
    });
    table.async<RestoreArguments>("brivet_version_restore", [store](const RestoreArguments& args, CommandContext&) {
        return restore_command(*store, args);
    });
    table.async<SaveArguments>("brivet_version_save", [store](const SaveArguments& args, CommandContext&) {
        return save_command(*store, args);
    });
    // Runs without the lock: it only asks git for its version.
    table.async<NoArguments>("brivet_git_status", [store](const NoArguments&, CommandContext&) -> Result<Json> {
        return to_json(store->git().status());
    });
}

void install(ModuleContext& context) { register_commands(context.commands, context.state.manage<Repositories>()); }

}  // namespace brivet::brivet_versions
