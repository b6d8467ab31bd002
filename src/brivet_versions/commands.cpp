#include "brivet_versions/commands.hpp"

#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/records.hpp"
#include "brivet_versions/repository.hpp"
#include "brivet_versions/store.hpp"
#include "brivet_versions/sync.hpp"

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
    auto root = scope_root(scope);
    if (!root) return std::unexpected(root.error());
    auto legacy = legacy_repository(scope);
    if (!legacy) return std::unexpected(legacy.error());
    return StorePaths{std::move(*root), std::move(*legacy)};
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

Result<Json> sync_command(Repositories& repositories, const Args& args) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivets = args.read("brivets", read_configurations);
    if (!brivets) return std::unexpected(brivets.error());
    auto paths = store_paths(*scope);
    if (!paths) return std::unexpected(paths.error());
    return under_lock(repositories, [&](const Git& git) { return sync(git, paths->root, paths->legacy, *brivets); });
}

Result<Json> history_command(Repositories& repositories, const Args& args) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    auto id = args.string("id");
    if (!id) return std::unexpected(id.error());
    auto paths = store_paths(*scope);
    if (!paths) return std::unexpected(paths.error());
    return under_lock(repositories,
                      [&](const Git& git) { return history_entry(git, paths->root, paths->legacy, *id); });
}

Result<Json> restore_command(Repositories& repositories, const Args& args) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    auto id = args.string("id");
    if (!id) return std::unexpected(id.error());
    auto commit = args.string("commit");
    if (!commit) return std::unexpected(commit.error());
    auto expected = args.string("expected");
    if (!expected) return std::unexpected(expected.error());
    auto paths = store_paths(*scope);
    if (!paths) return std::unexpected(paths.error());
    return under_lock(repositories, [&](const Git& git) {
        return restore_entry(git, paths->root, paths->legacy, *id, *commit, *expected);
    });
}

Result<Json> save_command(Repositories& repositories, const Args& args) {
    auto scope = args.read("scope", read_scope);
    if (!scope) return std::unexpected(scope.error());
    auto brivet = args.value("brivet");
    if (!brivet) return std::unexpected(brivet.error());
    auto expected = args.string("expected");
    if (!expected) return std::unexpected(expected.error());
    auto message = args.string("message");
    if (!message) return std::unexpected(message.error());
    // An invalid configuration is reported before the scope is looked at.
    if (auto id = validate(*brivet); !id) return std::unexpected(id.error());
    auto paths = store_paths(*scope);
    if (!paths) return std::unexpected(paths.error());
    return under_lock(repositories, [&](const Git& git) {
        return save_resolved_profile(git, paths->root, paths->legacy, *brivet, *expected, commit_message(*message));
    });
}

}  // namespace

void register_commands(CommandTable& table, Repositories& repositories) {
    Repositories* store = &repositories;
    table.async("brivet_versions_sync", {"scope", "brivets"},
                [store](const Args& args, CommandContext&) { return sync_command(*store, args); });
    table.async("brivet_version_history", {"scope", "id"},
                [store](const Args& args, CommandContext&) { return history_command(*store, args); });
    table.async("brivet_version_restore", {"scope", "id", "commit", "expected"},
                [store](const Args& args, CommandContext&) { return restore_command(*store, args); });
    table.async("brivet_version_save", {"scope", "brivet", "expected", "message"},
                [store](const Args& args, CommandContext&) { return save_command(*store, args); });
    // Runs without the lock: it only asks git for its version.
    table.async("brivet_git_status", {},
                [store](const Args&, CommandContext&) -> Result<Json> { return to_json(store->git().status()); });
}

void register_commands(CommandTable& table) { register_commands(table, Repositories::process()); }

}  // namespace brivet::brivet_versions
