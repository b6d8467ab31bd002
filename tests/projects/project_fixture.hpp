/*
 * Runs project changes against a real store in a temporary home, with callbacks in place of
 * everything that would need a person or a network. A change travels as JSON through change(),
 * which reads it and hands it to change_projects with a fresh set of services; changed() and
 * create() build on that and throw when it does not succeed. The callbacks point back at the
 * world, so a test sets its fields before a change and reads its counters afterwards, and the
 * world must outlive every copy of the services.
 */
#pragma once

// A private HOME with a project store and stand-ins for the dialogs, the
// Brivet check and the SSH probe, so changes run without a window or a host.

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "common/json.hpp"
#include "platform/paths.hpp"
#include "projects/change_projects.hpp"
#include "projects/services.hpp"
#include "projects/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace brivet::projects::fixtures {

struct ProjectWorld {
    // Must stay above 'store': members are initialised in declaration order, and paths::data_dir()
    // has to see the private HOME.
    brivet::testing::TempHome home;
    ProjectStore store{*paths::data_dir()};  // the data directory of the private HOME
    chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};

    std::set<std::string> committed_brivets{"ada", "grace"};
    std::deque<DialogAnswer> dialog_answers;  // answered in order; empty: cancelled
    std::optional<FileDialogRequest> last_file_request;
    std::atomic<int> dialogs_opened{0};
    std::atomic<int> probes{0};
    Result<RemoteProbe> probe_answer = RemoteProbe{"/srv/canonical"};
    // Guards the dialog queue and the last file request inside the callbacks.
    std::mutex mutex;

    // Values set in the shell that runs the tests would otherwise reach the code under test and
    // could point outside the private home.
    ProjectWorld() { home.env.unset("CODEX_HOME").unset("CLAUDE_CONFIG_DIR"); }

    ProjectServices services() {
        ProjectServices services;
        services.check_brivet = [this](const chat_history::ChatScope&, const std::string& id) -> Result<void> {
            if (!committed_brivets.contains(id)) return fail("Brivet configuration has no committed history.");
            return {};
        };
        services.choose_folder = [this](const std::string&) { return next_answer(); };
        services.choose_file = [this](const FileDialogRequest& request) {
            {
                // The inner block releases the lock before next_answer() takes the same mutex;
                // std::mutex is not recursive, so holding it across that call would deadlock.
                std::lock_guard lock(mutex);
                last_file_request = request;
            }
            return next_answer();
        };
        // Gives the same answer for any host and path, and counts the call even when
        // 'probe_answer' holds an error.
        services.probe = [this](const std::string&, const std::string&) {
            ++probes;
            return probe_answer;
        };
        services.home = [this]() -> std::optional<std::filesystem::path> { return home.dir.path(); };
        return services;
    }

    DialogAnswer next_answer() {
        std::lock_guard lock(mutex);
        // Counted before the queue is examined, so a cancelled dialog counts as opened.
        ++dialogs_opened;
        if (dialog_answers.empty()) return DialogAnswer{};
        DialogAnswer answer = dialog_answers.front();
        dialog_answers.pop_front();
        return answer;
    }

    // Takes no lock, so queue the answers before a change that may run on another thread.
    void answer_with(const std::filesystem::path& path) {
        dialog_answers.push_back(DialogAnswer{DialogAnswer::Kind::Chosen, path});
    }

    // The change as the interface sends it.
    Result<std::optional<Projects>> change(const Json& change_json) {
        auto change = read_project_change(change_json);
        // The prefix sets JSON that could not be read apart from a change that was read and then
        // refused.
        if (!change) return fail("unreadable change: " + change.error());
        return change_projects(store, services(), scope, *change);
    }

    // The saved record after a change that must succeed.
    Projects changed(const Json& change_json) {
        auto result = change(change_json);
        if (!result) throw std::runtime_error(result.error().sentence);
        // An empty optional means that a dialog was cancelled, which is no error to change() but
        // is one here.
        if (!*result) throw std::runtime_error("cancelled");
        return std::move(**result);
    }

    std::filesystem::path file() const { return *store.path(scope); }
    std::string file_bytes() const { return brivet::testing::read_file(file()); }

    // A new project's id.
    std::string create(const std::string& name) {
        // Relies on a new project being appended at the end of the list.
        return changed({{"kind", "create"}, {"name", name}}).projects.back().id.text();
    }
};

inline Json project_owner(const std::string& id) { return Json{{"kind", "project"}, {"id", id}}; }
inline Json brivet_owner(const std::string& id) { return Json{{"kind", "brivet"}, {"id", id}}; }

}  // namespace brivet::projects::fixtures
