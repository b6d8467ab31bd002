/*
 * Keeps a run's coordination files under the project root through its life. prepare_agent_run lays
 * out the folders and seeds the active file, write_steering_note and write_stop_request drop
 * messages in while the run goes on, stop_requested polls for a stop, and finish_agent_run files
 * the record and clears the run's traces. The run id is the one key that ties these files
 * together, so each of these functions checks it before it becomes part of a file name. File
 * access goes through directory descriptors; the full paths built alongside serve error messages.
 */
#include "agent_runs/coordination.hpp"

#include <chrono>
#include <vector>

#include "agent_runs/agent_protocol.hpp"
#include "agent_runs/no_follow_dirs.hpp"
#include "agent_runs/run_ids.hpp"
#include "common/utf8.hpp"

namespace brivet::agent_runs {
namespace {

// PROTOCOL.md and this ignore file match none of the patterns, so they stay visible to git while
// the per-run folders do not.
constexpr std::string_view ignore_file = "active/\nhistory/\nmessages/\ncontrol/\n";
// A stop reason is a sentence; an active file a page of plan.
constexpr std::size_t stop_file_cap = 64 * 1024;
constexpr std::size_t active_file_cap = 4 * 1024 * 1024;

// The path is kept as separate names because open_dir_below opens them one at a time: {"messages",
// "r1"} becomes .brivet, agents, messages, r1, and an empty list names the agents folder itself.
std::vector<std::string> below_agents(std::initializer_list<std::string> rest) {
    std::vector<std::string> components = {".brivet", "agents"};
    components.insert(components.end(), rest.begin(), rest.end());
    return components;
}

// Creates whatever is missing on the way, so writers need no earlier prepare_agent_run. Code that
// only reads or cleans up calls open_dir_below with false instead, and so leaves no new folders
// behind.
Result<UniqueFd> open_agents_subdir(const std::filesystem::path& root, std::initializer_list<std::string> rest) {
    auto dir = open_dir_below(root, below_agents(rest), true);
    if (!dir) return fail(dir.error());
    return std::move(*dir);
}

Result<void> write_in(int dir, std::string_view name, std::string_view bytes, const std::filesystem::path& shown) {
    auto written = write_file_at(dir, name, bytes, shown);
    if (!written) return fail(written.error());
    return {};
}

// Narrows the view from both ends and copies once at the end; text of nothing but white space
// comes back empty, which stop_requested relies on to detect a blank reason.
std::string trim_white_space(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::filesystem::path agents_dir(const std::filesystem::path& project_root) {
    return project_root / ".brivet" / "agents";
}

// The active file is written last, once the folders, protocol and ignore file are in place.
// Calling it again for the same id replaces that file's content with the new seed, since
// write_file_at truncates.
Result<void> prepare_agent_run(const std::filesystem::path& project_root, std::string_view run_id,
                               std::string_view plan_seed) {
    if (!is_valid_run_id(run_id)) return fail("Invalid run id");
    std::string id(run_id);
    for (auto sub : {std::initializer_list<std::string>{"active"}, {"history"}, {"control"}, {"messages", id}}) {
        TRY(open_agents_subdir(project_root, sub));
    }
    auto base = agents_dir(project_root);
    auto agents = TRY(open_agents_subdir(project_root, {}));
    if (auto written = write_in(agents.get(), "PROTOCOL.md", agent_protocol, base / "PROTOCOL.md"); !written) {
        return written;
    }
    if (auto written = write_in(agents.get(), ".gitignore", ignore_file, base / ".gitignore"); !written) return written;
    auto active = TRY(open_agents_subdir(project_root, {"active"}));
    return write_in(active.get(), id + ".md", plan_seed, base / "active" / (id + ".md"));
}

// An invalid id or a missing control folder counts as no stop, so polling before anything was
// prepared is harmless.
std::optional<std::string> stop_requested(const std::filesystem::path& project_root, std::string_view run_id) {
    if (!is_valid_run_id(run_id)) return std::nullopt;
    auto control = open_dir_below(project_root, below_agents({"control"}), false);
    std::string name = std::string(run_id) + ".stop";
    // Existence is tested apart from reading, since a failed read alone could not tell a missing
    // file from an unreadable one.
    if (!control || !entry_exists_at(control->get(), name)) return std::nullopt;
    // A stop file that cannot be read (a link, a FIFO, too large) still asks for the stop.
    auto text = read_file_at(control->get(), name, stop_file_cap, agents_dir(project_root) / "control" / name);
    // Failed reads and invalid UTF-8 both collapse to an empty reason, which then takes the
    // default text. A file holding "  tests fail\n" yields "tests fail", one holding "\n" yields
    // "stop requested".
    std::string reason = text && utf8::is_valid(*text) ? trim_white_space(*text) : std::string();
    if (reason.empty()) return std::string("stop requested");
    return reason;
}

// Each of the three cleanups opens its own folder and stands alone, so a missing or refused one
// does not keep the others from running.
void finish_agent_run(const std::filesystem::path& project_root, std::string_view run_id, std::string_view outcome,
                      std::optional<int> code, const std::optional<std::string>& stop_reason) {
    if (!is_valid_run_id(run_id)) return;
    std::string id(run_id);
    auto base = agents_dir(project_root);
    auto active = open_dir_below(project_root, below_agents({"active"}), false);
    if (active) {
        auto plan = read_file_at(active->get(), id + ".md", active_file_cap, base / "active" / (id + ".md"));
        if (plan) {
            std::string record = std::move(*plan);
            // The result goes after the agent's own text, so the plan as the agent left it stays
            // on top. A run without an exit code is recorded as "none", and the stop line appears
            // just for a run that has a reason.
            record += "\n\n## Panel result\n\n- status: " + std::string(outcome) +
                      "\n- exit code: " + (code ? std::to_string(*code) : std::string("none")) + "\n";
            if (stop_reason) record += "- stopped because: " + *stop_reason + "\n";
            if (auto history = open_dir_below(project_root, below_agents({"history"}), true)) {
                (void)write_file_at(history->get(), id + ".md", record, base / "history" / (id + ".md"));
            }
        }
        // Outside the check on the plan, so an entry that could not be read, such as a link or a
        // folder under that name, is cleared as well.
        remove_tree_at(active->get(), id + ".md");
    }
    if (auto messages = open_dir_below(project_root, below_agents({"messages"}), false)) {
        remove_tree_at(messages->get(), id);
    }
    if (auto control = open_dir_below(project_root, below_agents({"control"}), false)) {
        remove_tree_at(control->get(), id + ".stop");
    }
}

// Each note becomes a file of its own, so earlier ones the agent may not have read yet stay
// untouched.
Result<void> write_steering_note(const std::filesystem::path& project_root, std::string_view run_id,
                                 std::string_view message) {
    if (!is_valid_run_id(run_id)) return fail("Invalid run id");
    std::string id(run_id);
    auto inbox = TRY(open_agents_subdir(project_root, {"messages", id}));
    auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A negative count would put a second minus sign in the name, as in "user--5.md".
    if (nanoseconds < 0) return fail("The system clock is set before 1970.");
    // Two notes in the same clock tick must not overwrite each other.
    while (entry_exists_at(inbox.get(), "user-" + std::to_string(nanoseconds) + ".md")) ++nanoseconds;
    std::string name = "user-" + std::to_string(nanoseconds) + ".md";
    std::string note =
        "# User steering message\n\nThis is additional guidance from the user for your current task. "
        "Incorporate it into your ongoing work.\n\n" +
        std::string(message) + "\n";
    return write_in(inbox.get(), name, note, agents_dir(project_root) / "messages" / id / name);
}

// Leaves the request as a file and signals no process; it takes effect when stop_requested is next
// called for the run.
Result<void> write_stop_request(const std::filesystem::path& project_root, std::string_view run_id,
                                std::string_view reason) {
    if (!is_valid_run_id(run_id)) return fail("Invalid run id");
    auto control = TRY(open_agents_subdir(project_root, {"control"}));
    std::string name = std::string(run_id) + ".stop";
    return write_in(control.get(), name, reason, agents_dir(project_root) / "control" / name);
}

}  // namespace brivet::agent_runs
