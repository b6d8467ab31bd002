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

Result<Json> sync_command(Repositories& repositories, const Args& args) {
    auto scope = TRY(args.read("scope", read_scope));
    auto brivets = TRY(args.read("brivets", read_configurations));
    auto paths = TRY(store_paths(scope));
    return under_lock(repositories, [&](const Git& git) { return sync(git, paths.root, paths.legacy, brivets); });
}

Result<Json> history_command(Repositories& repositories, const Args& args) {
    auto scope = TRY(args.read("scope", read_scope));
    auto id = TRY(args.string("id"));
    auto paths = TRY(store_paths(scope));
    return under_lock(repositories,
                      [&](const Git& git) { return history_entry(git, paths.root, paths.legacy, id); });
}

Result<Json> restore_command(Repositories& repositories, const Args& args) {
    auto scope = TRY(args.read("scope", read_scope));
    auto id = TRY(args.string("id"));
    auto commit = TRY(args.string("commit"));
    auto expected = TRY(args.string("expected"));
    auto paths = TRY(store_paths(scope));
    return under_lock(repositories, [&](const Git& git) {
        return restore_entry(git, paths.root, paths.legacy, id, commit, expected);
    });
}

Result<Json> save_command(Repositories& repositories, const Args& args) {
    auto scope = TRY(args.read("scope", read_scope));
    auto brivet = TRY(args.value("brivet"));
    auto expected = TRY(args.string("expected"));
    auto message = TRY(args.string("message"));
    // An invalid configuration is reported before the scope is looked at.
    TRY(validate(brivet));
    auto paths = TRY(store_paths(scope));
    return under_lock(repositories, [&](const Git& git) {
        return save_resolved_profile(git, paths.root, paths.legacy, brivet, expected, commit_message(message));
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
