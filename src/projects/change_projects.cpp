/*
 * Carries out one project change in two phases. The first runs without the store's lock: it checks
 * the Brivet involved, opens dialogs, probes a remote host or imports a session, and collects the
 * results in a Prepared value. The second takes the lock, loads the record, applies the change and
 * saves it. Slow user and network steps therefore do not hold up other users of the store. A
 * cancelled dialog ends the call before the lock is taken.
 */
#include "projects/change_projects.hpp"

#include <cstdlib>

#include "projects/folders.hpp"
#include "projects/session_files.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// The Brivet a change grants to, assigns or points at a working directory;
// removing grants and unassigning work for any id.
std::optional<std::string> brivet_to_check(const ProjectChange& change) {
    auto brivet_owner = [](const DirectoryOwner& owner) -> std::optional<std::string> {
        if (const auto* brivet = std::get_if<BrivetOwner>(&owner)) return brivet->id;
        return std::nullopt;
    };
    if (const auto* add = std::get_if<change::AddDirectory>(&change)) return brivet_owner(add->owner);
    if (const auto* add = std::get_if<change::AddRemoteDirectory>(&change)) return brivet_owner(add->owner);
    if (const auto* assign = std::get_if<change::AssignBrivet>(&change)) {
        if (assign->assigned) return assign->brivet_id;
        return std::nullopt;
    }
    if (const auto* set = std::get_if<change::SetWorkingDirectory>(&change)) return set->brivet_id;
    return std::nullopt;
}

// Where the file dialog opens for a provider's sessions, when that folder exists.
std::optional<fs::path> session_folder(Provider provider, const std::optional<fs::path>& home) {
    const char* variable = provider == Provider::Codex ? "CODEX_HOME" : "CLAUDE_CONFIG_DIR";
    std::optional<fs::path> base;
    // A set variable wins outright: with CODEX_HOME=/srv/codex only /srv/codex/sessions is tried,
    // and if that is missing there is no fallback to the home directory. Unset, Codex sessions are
    // looked for in .codex/sessions under home and Claude ones in .claude/projects.
    if (const char* value = std::getenv(variable)) {
        base = fs::path(value);
    } else if (home) {
        base = *home / (provider == Provider::Codex ? ".codex" : ".claude");
    }
    if (!base) return std::nullopt;
    fs::path folder = *base / (provider == Provider::Codex ? "sessions" : "projects");
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

// Cancelling is kept apart from errors because backing out of a dialog is a normal outcome, which
// change_projects reports as an empty optional.
struct Preparation {
    bool cancelled = false;
    Prepared prepared;
};

// Three kinds need work before the lock: a local directory, a remote directory and a session
// import. Any other change passes through with an empty Prepared.
Result<Preparation> prepare(const ProjectServices& services, const fs::path& path, const std::optional<fs::path>& home,
                            const ProjectChange& change) {
    Preparation outcome;
    if (std::holds_alternative<change::AddDirectory>(change)) {
        DialogAnswer answer = services.choose_folder("Choose a directory to grant");
        if (answer.kind == DialogAnswer::Kind::Cancelled) return Preparation{true, {}};
        if (answer.kind == DialogAnswer::Kind::NotLocal) return fail("Choose a local folder.");
        outcome.prepared.folder = TRY(selected_directory(answer.path, home)).native();
    } else if (const auto* add = std::get_if<change::AddRemoteDirectory>(&change)) {
        // Spares the host a probe for a project that is gone; checked again under the lock.
        if (const auto* owner = std::get_if<ProjectOwner>(&add->owner)) {
            auto current = TRY(load(path));
            if (!current.find_project(owner->id)) return fail(std::string(project_gone));
        }
        // Host and path are both checked before the probe receives them, so a malformed entry
        // costs no connection.
        if (!valid_ssh_alias(add->host)) return fail(std::string(invalid_host_sentence));
        TRY(validate_remote_path(add->path, false));
        auto probed = TRY(services.probe(add->host, add->path));
        if (!probed.canonical_path) {
            return fail("The remote check did not return a directory. Enter a specific remote Git folder.");
        }
        // The path reported by the host is kept instead of the one typed in, so two spellings of
        // one folder can be recognised as the same grant when the change is applied.
        outcome.prepared.folder = probed.canonical_path;
    } else if (const auto* import = std::get_if<change::ImportSession>(&change)) {
        // Other providers are turned away first, which lets session_folder treat anything that is
        // not Codex as Claude.
        if (import->provider != Provider::Codex && import->provider != Provider::Claude) {
            return fail("Choose a Codex or Claude session.");
        }
        DialogAnswer answer = services.choose_file(FileDialogRequest{"Import a session link", "Session logs", "jsonl",
                                                                     session_folder(import->provider, home)});
        if (answer.kind == DialogAnswer::Kind::Cancelled) return Preparation{true, {}};
        if (answer.kind == DialogAnswer::Kind::NotLocal) return fail("Choose a local file.");
        auto link = TRY(import_session(answer.path, import->provider));
        outcome.prepared.imported_link = std::move(link);
    }
    return outcome;
}

}  // namespace

Result<std::optional<Projects>> change_projects(ProjectStore& store, const ProjectServices& services,
                                                const chat_history::ChatScope& scope, const ProjectChange& change) {
    auto path = TRY(store.path(scope));
    std::optional<fs::path> home = services.home();
    if (auto brivet_id = brivet_to_check(change)) {
        TRY(services.check_brivet(scope, *brivet_id));
    }
    auto preparation = TRY(prepare(services, path, home, change));
    if (preparation.cancelled) return std::optional<Projects>();

    // The lock stays held until the function returns, making load, apply and save one unit.
    auto held = store.lock();
    if (!held) return fail("The project store is unavailable.");
    // Loaded only now because other changes may have been saved while a dialog was open or a host
    // was probed; saving an older copy would undo them.
    auto current = TRY(load(path));
    // The change works on this local copy, so a failure here returns with the file as it was.
    TRY(apply_change(current, change, std::move(preparation.prepared)));
    TRY(save(path, current));
    return std::optional<Projects>(std::move(current));
}

}  // namespace brivet::projects
