/*
 * Converts a saved run to the JSON text of its record and back, and holds the rules for finished
 * statuses and run ids. `encode_record` nests the object built by `view_json` under "view" and
 * puts the run's private state beside it; `decode_record` reads the same keys through small typed
 * readers and builds a run only when every required value is there. The context is the exception:
 * a damaged one is dropped and the rest of the record still loads. `read_context` reads a context
 * on its own and reports errors instead.
 */
#include "remote_runs/records.hpp"

#include <limits>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/workspace_scope.hpp"

namespace brivet::remote_runs {
namespace {

// Every reader answers nothing for a wrong type; `Field` is a value that is
// either absent (or null, where that means none) or read.
const Json* member(const Json& object, std::string_view key) {
    // `object` must be known to be a JSON object here; `decode_view` and `decode_record` check
    // that before they use any reader.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The readers take the text out of the parsed document, which is dropped
// afterwards: a record's prompt and output are large.
std::optional<std::string> required_string(Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    // The move leaves the document's own string unspecified, so a key can be read only once per
    // document.
    return std::move(found->get_ref<std::string&>());
}

// Absent or null: an empty optional inside; another type: nothing at all.
std::optional<std::optional<std::string>> optional_string(Json& object, std::string_view key) {
    // The two layers keep "no value" apart from "bad value": null gives a filled outer optional
    // with an empty one inside, the number 7 gives an empty outer one.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return std::nullopt;
    return std::optional<std::string>(std::move(found->get_ref<std::string&>()));
}

std::optional<std::uint64_t> required_u64(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    auto read = json::read_u64(*value);
    if (!read) return std::nullopt;
    return *read;
}

std::optional<bool> required_bool(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// A context whose keys are unusable is no context, never an error.
std::optional<RemoteRunContext> lenient_context(Json& view) {
    // All three message and conversation ids are needed together, and a `taskId` of a wrong type
    // also drops the whole context; a missing or null `taskId` is fine.
    auto conversation = required_string(view, "conversationId");
    auto source = required_string(view, "sourceMessageId");
    auto response = required_string(view, "responseMessageId");
    auto task = optional_string(view, "taskId");
    if (!conversation || !source || !response || !task) return std::nullopt;
    return RemoteRunContext{std::move(*conversation), std::move(*source), std::move(*response), std::move(*task)};
}

std::optional<RemoteRunView> decode_view(Json& value) {
    if (!value.is_object()) return std::nullopt;
    RemoteRunView view;
    auto run_id = required_string(value, "runId");
    auto brivet_id = required_string(value, "brivetId");
    auto host = required_string(value, "host");
    auto path = required_string(value, "path");
    auto agent = required_string(value, "agent");
    auto model = optional_string(value, "model");
    auto status = required_string(value, "status");
    auto output = required_string(value, "output");
    auto activity = optional_string(value, "activity");
    auto error = optional_string(value, "error");
    auto connection_error = optional_string(value, "connectionError");
    auto created_at = required_u64(value, "createdAt");
    auto updated_at = required_u64(value, "updatedAt");
    // For the optional texts this tests only the outer layer: a view without "model" passes with
    // no model, while "model": 7 refuses the whole view.
    if (!run_id || !brivet_id || !host || !path || !agent || !model || !status || !output || !activity || !error ||
        !connection_error || !created_at || !updated_at) {
        return std::nullopt;
    }
    // Absent or null means no exit code yet. Any other value must be an integer that fits 32 bits,
    // so 2147483648, one past the maximum, refuses the view instead of wrapping to a negative code
    // in the cast below.
    if (const Json* exit_code = member(value, "exitCode"); exit_code && !exit_code->is_null()) {
        auto code = json::read_i64(*exit_code);
        if (!code || *code < std::numeric_limits<std::int32_t>::min() ||
            *code > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        view.exit_code = static_cast<std::int32_t>(*code);
    }
    view.run_id = std::move(*run_id);
    view.brivet_id = std::move(*brivet_id);
    // The result is taken unchecked: a run with an unusable context stays readable, only without
    // its tie to a conversation.
    view.context = lenient_context(value);
    view.host = std::move(*host);
    view.path = std::move(*path);
    view.agent = std::move(*agent);
    view.model = std::move(*model);
    view.status = std::move(*status);
    view.output = std::move(*output);
    view.activity = std::move(*activity);
    view.error = std::move(*error);
    view.connection_error = std::move(*connection_error);
    view.created_at = *created_at;
    view.updated_at = *updated_at;
    return view;
}

// Writes an empty value as null, which `optional_string` reads back as empty, so the key is
// present either way.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// An object whose members' vector already has room for `members`: growing it
// copies every value (the output, the prompt) because its keys are const.
Json object_with_room(std::size_t members) {
    Json out = Json::object();
    // The cast relies on the object type being derived from its vector container. Only room is
    // reserved; the object is still empty afterwards.
    static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>()).reserve(members);
    return out;
}

}  // namespace

// "cancelling" is not finished, since the host has yet to confirm the stop, and an unknown word
// counts as unfinished too. `apply_reply` runs its final judgement on exactly these four.
bool terminal(std::string_view status) {
    return status == "completed" || status == "failed" || status == "cancelled" || status == "interrupted";
}

// The prefix alone is refused, and everything after it must parse as a UUID: "workflow-" followed
// by "build-1" does not pass.
bool valid_run_id(std::string_view run_id) {
    constexpr std::string_view prefix = "workflow-";
    return run_id.size() > prefix.size() && run_id.starts_with(prefix) &&
           Uuid::parse(run_id.substr(prefix.size())).has_value();
}

Json view_json(const RemoteRunView& view) {
    // 14 members are written for every view and 4 more with a context. Raise the number when
    // adding a member, or the last insertions grow the vector and copy the output.
    Json out = object_with_room(18);
    out["runId"] = view.run_id;
    out["brivetId"] = view.brivet_id;
    // Without a context the four keys are left out rather than written as null; `lenient_context`
    // reads their absence as no context.
    if (view.context) {
        out["conversationId"] = view.context->conversation_id;
        out["sourceMessageId"] = view.context->source_message_id;
        out["responseMessageId"] = view.context->response_message_id;
        out["taskId"] = optional_json(view.context->task_id);
    }
    out["host"] = view.host;
    out["path"] = view.path;
    out["agent"] = view.agent;
    out["model"] = optional_json(view.model);
    out["status"] = view.status;
    out["output"] = view.output;
    out["activity"] = optional_json(view.activity);
    out["error"] = optional_json(view.error);
    out["connectionError"] = optional_json(view.connection_error);
    out["exitCode"] = view.exit_code ? Json(*view.exit_code) : Json(nullptr);
    out["createdAt"] = view.created_at;
    out["updatedAt"] = view.updated_at;
    return out;
}

// The keys and types here must match `decode_record`. Renaming one makes records already on disk
// unreadable, and so does adding one that the decoder requires.
std::string encode_record(const SavedRun& run) {
    // Member by member: braced lists would copy the prompt and the output again.
    Json record = object_with_room(12);
    record["view"] = view_json(run.view);
    record["scope"] = workspace_scope_json(run.scope);
    record["directoryId"] = run.directory_id.text();
    record["access"] = access_text(run.access);
    record["prompt"] = run.prompt;
    record["cursor"] = run.cursor;
    record["remoteStarted"] = run.remote_started;
    record["startAttempted"] = run.start_attempted;
    record["cancelRequested"] = run.cancel_requested;
    record["toolError"] = optional_json(run.tool_error);
    record["stderr"] = run.stderr_text;
    std::string text;
    // An estimate that spares regrowing the text: the three long texts plus room for keys and
    // short values. It is no limit, as escaped characters or long short fields may take more.
    text.reserve(run.prompt.size() + run.view.output.size() + run.stderr_text.size() + 2'048);
    json::append(text, record);
    return text;
}

std::optional<SavedRun> decode_record(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    // Not const, because the readers move the long strings out of the document.
    Json& value = *parsed;
    SavedRun run;
    // Both iterators stay valid through the reads below, which change strings in place but add or
    // remove no member.
    auto view = value.find("view");
    auto scope = value.find("scope");
    if (view == value.end() || scope == value.end()) return std::nullopt;
    auto decoded_view = decode_view(*view);
    auto decoded_scope = chat_history::read_chat_scope(*scope);
    auto directory = required_string(value, "directoryId");
    auto access = required_string(value, "access");
    auto prompt = required_string(value, "prompt");
    auto cursor = required_u64(value, "cursor");
    auto remote_started = required_bool(value, "remoteStarted");
    auto start_attempted = required_bool(value, "startAttempted");
    auto cancel_requested = required_bool(value, "cancelRequested");
    auto tool_error = optional_string(value, "toolError");
    auto stderr_text = required_string(value, "stderr");
    // One missing or mistyped value refuses the whole record, so a caller gets a complete run or
    // nothing, never one with defaults filled in. Only `toolError` may be absent, as its outer
    // optional is then still filled.
    if (!decoded_view || !decoded_scope || !directory || !access || !prompt || !cursor || !remote_started ||
        !start_attempted || !cancel_requested || !tool_error || !stderr_text) {
        return std::nullopt;
    }
    // Text of the right type can still be unusable: the directory id must parse as a UUID and the
    // access must be a known word. The agent and the status are taken as they stand.
    auto directory_id = Uuid::parse(*directory);
    auto parsed_access = parse_access(*access);
    if (!directory_id || !parsed_access) return std::nullopt;
    run.view = std::move(*decoded_view);
    run.scope = std::move(*decoded_scope);
    run.directory_id = *directory_id;
    run.access = *parsed_access;
    run.prompt = std::move(*prompt);
    run.cursor = *cursor;
    run.remote_started = *remote_started;
    run.start_attempted = *start_attempted;
    run.cancel_requested = *cancel_requested;
    run.tool_error = std::move(*tool_error);
    run.stderr_text = std::move(*stderr_text);
    return run;
}

// Unlike `lenient_context`, this reports a bad value: the first member that cannot be read ends
// the call with its error. Only `taskId` may be left out.
json::Read<RemoteRunContext> read_context(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "RemoteRunContext",
                                               {"conversationId", "sourceMessageId", "responseMessageId", "taskId"}));
    RemoteRunContext context;
    context.conversation_id = TRY(object.string("conversationId"));
    context.source_message_id = TRY(object.string("sourceMessageId"));
    context.response_message_id = TRY(object.string("responseMessageId"));
    context.task_id = TRY(object.optional_string("taskId"));
    return context;
}

}  // namespace brivet::remote_runs
