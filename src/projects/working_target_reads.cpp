/*
 * Loads the saved projects of one chat scope afresh for each question about a Brivet's working
 * target, and hands the answer on. Three of the four reads run inside guarded, so an exception
 * becomes a failed result; configured_working_target_sync is the bare read.
 */
#include "projects/projects.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// TRY hands a failed path lookup straight back, so load only sees a path the store gave.
Result<Projects> load_scope(const ProjectStore& store, const chat_history::ChatScope& scope) {
    auto path = TRY(store.path(scope));
    return load(path);
}

// A read that fails in an unexpected way is reported in the caller's sentence.
template <class T, class Work>
Result<T> guarded(std::string_view sentence, Work&& work) {
    // Only exceptions take the caller's sentence. A failed Result that work returns, such as a
    // target no longer granted, passes through with its own message.
    try {
        return work();
    } catch (...) {
        return fail(std::string(sentence));
    }
}

}  // namespace

// No exception is caught here: a caller that cannot let one through uses
// configured_working_target.
Result<std::optional<WorkingTarget>> configured_working_target_sync(const ProjectStore& store,
                                                                    const chat_history::ChatScope& scope,
                                                                    std::string_view brivet_id) {
    auto loaded = TRY(load_scope(store, scope));
    return loaded.configured_target(brivet_id);
}

Result<std::optional<WorkingTarget>> configured_working_target(const ProjectStore& store,
                                                               const chat_history::ChatScope& scope,
                                                               std::string_view brivet_id) {
    return guarded<std::optional<WorkingTarget>>("Could not resolve the configured Brivet working target.", [&] {
        return configured_working_target_sync(store, scope, brivet_id);
    });
}

// Unlike the configured target, a local directory is also checked on disk, so this can fail where
// configured_working_target succeeds.
Result<std::optional<WorkingTarget>> working_target(const ProjectStore& store, const chat_history::ChatScope& scope,
                                                    std::string_view brivet_id) {
    return guarded<std::optional<WorkingTarget>>("Could not resolve the Brivet working target.",
                                                 [&]() -> Result<std::optional<WorkingTarget>> {
                                                     auto loaded = TRY(load_scope(store, scope));
                                                     return loaded.working_target(brivet_id);
                                                 });
}

Result<std::optional<fs::path>> working_directory(const ProjectStore& store, const chat_history::ChatScope& scope,
                                                  std::string_view brivet_id) {
    return guarded<std::optional<fs::path>>("Could not resolve the Brivet working directory.",
                                            [&]() -> Result<std::optional<fs::path>> {
                                                auto loaded = TRY(load_scope(store, scope));
                                                // Fails for a target on an SSH host, since a path
                                                // there means nothing locally.
                                                return loaded.working_directory(brivet_id);
                                            });
}

}  // namespace brivet::projects
