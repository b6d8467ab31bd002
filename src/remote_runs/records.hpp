#pragma once

// What a saved remote run is: the file record (`SavedRun`), the part the
// interface sees (`RemoteRunView`) and the conversation a run answers
// (`RemoteRunContext`), with their JSON forms. No I/O here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat_history/records.hpp"
#include "coding_tool_access/access.hpp"
#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "platform/uuid.hpp"

namespace brivet::remote_runs {

inline constexpr std::size_t record_size_limit = 2'097'152;

struct RemoteRunContext {
    std::string conversation_id;
    std::string source_message_id;    // the message that asked for the work
    std::string response_message_id;  // the Brivet's reply that will carry the result
    std::optional<std::string> task_id;

    bool operator==(const RemoteRunContext&) const = default;
};

struct RemoteRunView {
    std::string run_id;
    std::string brivet_id;
    std::optional<RemoteRunContext> context;
    std::string host;   // SSH alias
    std::string path;   // working directory on the host
    std::string agent;  // "codex" or "claude"
    std::optional<std::string> model;
    std::string status;  // "starting", "running", "cancelling", "completed", "failed", "cancelled", "interrupted"
    std::string output;  // the newest whole reply text
    std::optional<std::string> activity;
    std::optional<std::string> error;
    std::optional<std::string> connection_error;
    std::optional<std::int32_t> exit_code;
    std::uint64_t created_at = 0;  // milliseconds since the Unix epoch
    std::uint64_t updated_at = 0;
};

struct SavedRun {
    RemoteRunView view;
    chat_history::ChatScope scope;
    Uuid directory_id;
    CodingToolAccess access = CodingToolAccess::WorkspaceWrite;
    std::string prompt;
    std::uint64_t cursor = 0;      // host journal offset applied so far; never moves back
    bool remote_started = false;   // a host reply has been applied
    bool start_attempted = false;  // saved before the start request goes out
    bool cancel_requested = false;
    std::optional<std::string> tool_error;  // an error the tool reported in its own events
    std::string stderr_text;                // what the tool wrote to standard error, bounded
};

// "completed", "failed", "cancelled" and "interrupted".
bool terminal(std::string_view status);

// "workflow-" followed by a UUID in any of its textual forms.
bool valid_run_id(std::string_view run_id);

// The view as commands answer it: every key, optional ones as null, the four
// context keys at the top level and only when there is a context.
Json view_json(const RemoteRunView& view);

// The file's compact text, keys in their fixed order.
std::string encode_record(const SavedRun& run);
// Nothing when the text is not a record: bad JSON, a repeated key, a missing
// required key, a wrong type, an unknown access, a bad UUID, or a scope with
// an unknown key. Unknown keys elsewhere are ignored.
std::optional<SavedRun> decode_record(std::string_view text);

// A context standing alone, as a command argument: exactly its keys, no others.
json::Read<RemoteRunContext> read_context(const Json& value);

}  // namespace brivet::remote_runs
