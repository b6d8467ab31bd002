/*
 * Applies one poll reply of the host to a saved run. `apply_reply` first checks that the reply
 * fits the run, then folds its lines in order: stderr lines gather in a bounded text, and other
 * lines that parse as JSON go to the codex or the claude reader, which update the output, the
 * activity and the tool's error. The host's status is mapped after that, and once it is terminal
 * `finish` judges the run from what this and earlier replies left in it.
 */
#include "remote_runs/output.hpp"

#include <string_view>

#include "common/json.hpp"
#include "common/utf8.hpp"
#include "remote_runs/store.hpp"

namespace brivet::remote_runs {
namespace {

constexpr std::size_t stderr_line_limit = 2'000;
constexpr std::size_t stderr_limit = 4'000;
constexpr std::size_t output_limit = 100'000;
constexpr std::size_t error_limit = 4'000;

std::string first(std::string_view text, std::size_t characters) {
    return std::string(utf8::first_characters(text, characters));
}

// A byte that starts no valid sequence counts as one character; stepping by 1 there also keeps the
// loop from standing still on a length of 0.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        std::size_t length = utf8::sequence_length(text, i);
        i += length ? length : 1;
    }
    return count;
}

// Null for a missing key, a value that is no string, or an event that is no object, such as the
// line `42`. The pointer leads into `object` and lasts only as long as it does.
const std::string* string_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Each completed agent message replaces the output, so the last one stands as the reply. An error
// event does not end the reading, but `tool_error` stays set and turns a later "completed" into
// "failed" in `finish`.
void apply_codex_event(SavedRun& run, const Json& event) {
    const std::string* type = string_member(event, "type");
    if (!type) return;
    if (*type == "error" || *type == "turn.failed") {
        const std::string* message = string_member(event, "message");
        if (!message) {
            if (const Json* error = member(event, "error")) message = string_member(*error, "message");
        }
        run.tool_error = first(message ? *message : "The remote Codex run failed.", error_limit);
        return;
    }
    const Json* item = member(event, "item");
    const std::string* item_type = item ? string_member(*item, "type") : nullptr;
    if (!item_type) return;
    if (*type == "item.started" && *item_type == "command_execution") {
        run.view.activity = "Running a command on the remote workspace";
    } else if (*type == "item.completed" && *item_type == "agent_message") {
        if (const std::string* text = string_member(*item, "text")) run.view.output = first(*text, output_limit);
    } else if (*type == "item.completed" && *item_type == "command_execution") {
        run.view.activity = "Reviewing remote command results";
    }
}

// Assistant messages show the text so far; a "result" event replaces it with its own text, even
// when that result reports an error.
void apply_claude_event(SavedRun& run, const Json& event) {
    const std::string* type = string_member(event, "type");
    if (!type) return;
    if (*type == "result") {
        const std::string* result = string_member(event, "result");
        if (result) run.view.output = first(*result, output_limit);
        const Json* is_error = member(event, "is_error");
        if (is_error && is_error->is_boolean() && is_error->get<bool>()) {
            const std::string* why = result ? result : string_member(event, "subtype");
            run.tool_error = first(why ? *why : "The remote Claude run failed.", error_limit);
        }
    } else if (*type == "assistant") {
        const Json* message = member(event, "message");
        const Json* content = message ? member(*message, "content") : nullptr;
        if (!content || !content->is_array()) return;
        std::string joined;
        // Kept apart from `joined` being empty: the texts "" and "a" join to a newline and "a",
        // not to "a" alone.
        bool first_text = true;
        bool uses_tool = false;
        for (const auto& element : *content) {
            const std::string* element_type = string_member(element, "type");
            if (!element_type) continue;
            if (*element_type == "tool_use") uses_tool = true;
            const std::string* text = *element_type == "text" ? string_member(element, "text") : nullptr;
            if (!text) continue;
            if (!first_text) joined += '\n';
            joined += *text;
            first_text = false;
        }
        // A message with nothing but tool calls has no text and leaves the earlier output in
        // place.
        if (!joined.empty()) run.view.output = first(joined, output_limit);
        if (uses_tool) run.view.activity = "Using a tool on the remote workspace";
    }
}

// "starting" is not among the host's words: it is what `apply_reply` writes for "queued".
bool host_status(std::string_view status) {
    return status == "queued" || status == "running" || status == "cancelling" || status == "completed" ||
           status == "failed" || status == "cancelled" || status == "interrupted";
}

// The last step of a run: whether it counts as completed, and why it did not.
void finish(SavedRun& run, const remote_workspaces::RemoteRunPoll& reply) {
    auto& view = run.view;
    view.activity.reset();
    if (reply.error) {
        view.error = first(*reply.error, error_limit);
    } else {
        view.error = run.tool_error;
    }
    // An absent exit code also differs from 0, so "completed" needs an explicit 0. The status
    // changes before the next test, so exit code 2 with no error and a blank stderr ends with "The
    // remote run failed."
    if (view.status == "completed" && (run.tool_error || view.exit_code != 0)) view.status = "failed";
    if (view.status != "completed" && !view.error) {
        view.error = utf8::is_blank(run.stderr_text) ? "The remote run " + view.status + "." : run.stderr_text;
    }
    if (view.status == "completed" && utf8::is_blank(view.output)) {
        view.status = "failed";
        view.error =
            "The remote coding tool finished without a response. Inspect its saved remote run before retrying.";
    }
}

}  // namespace

Result<void> apply_reply(SavedRun& run, const remote_workspaces::RemoteRunPoll& reply) {
    if (reply.run_id != run.view.run_id) return fail("The remote host returned a different run ID.");
    if (reply.cursor < run.cursor) return fail("The remote event cursor moved backwards.");

    // The record holds only the text, so its length is counted anew for each reply.
    std::size_t stderr_characters = character_count(run.stderr_text);
    for (const auto& line : reply.lines) {
        if (line.stream == "stderr") {
            // Full: later lines change nothing.
            if (stderr_characters >= stderr_limit) continue;
            std::string piece = "\n" + first(line.text, stderr_line_limit);
            // The newline counts too: with 3,500 characters kept, a line of 2,000 makes a piece of
            // 2,001, of which 500 fit, the newline and 499 characters.
            std::string_view kept = utf8::first_characters(piece, stderr_limit - stderr_characters);
            run.stderr_text += kept;
            stderr_characters += character_count(kept);
            continue;
        }
        // A line that is no event (plain text, a banner) is skipped.
        auto event = json::parse_strict(line.text);
        if (!event) continue;
        if (run.view.agent == "codex") {
            apply_codex_event(run, *event);
        } else {
            apply_claude_event(run, *event);
        }
    }
    run.cursor = reply.cursor;

    if (!host_status(reply.status)) return fail("The remote host returned an unknown run status.");
    run.remote_started = true;
    // While lines are still to be fetched, even a host status of "completed" is shown as
    // "running". Finishing now could judge the run failed for a blank output whose text is in the
    // next reply.
    if (reply.has_more) {
        run.view.status = "running";
    } else {
        run.view.status = reply.status == "queued" ? "starting" : reply.status;
    }
    run.view.exit_code = reply.exit_code;
    run.view.connection_error.reset();
    // `finish` reads the status and the exit code, so both must be set before it runs.
    if (terminal(run.view.status)) finish(run, reply);
    run.view.updated_at = now();
    return {};
}

}  // namespace brivet::remote_runs
