/*
 * Converts the worker's JSON replies to typed records and back to JSON for the interface. The
 * readers build a record member by member and return nothing at the first one that does not fit,
 * so a caller never sees a half-filled record. They check shape, integer ranges and access names;
 * whether a poll's status, stream names and cursor are acceptable is left to the caller, with
 * `is_run_status` for the first. Unknown members are ignored on reading and so do not reappear in
 * the output.
 */
#include "remote_workspaces/records.hpp"

#include <limits>

#include "coding_tool_access/access.hpp"

namespace brivet::remote_workspaces {
namespace {

// The result points into `object`, so it is valid only while that value lives unchanged. Null
// means the key is absent; a key holding JSON null still gives a pointer, which the callers tell
// apart.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// On failure `out` is left as it was, so the result must be checked before the text is used.
bool read_text(const Json& object, const char* key, std::string& out) {
    auto value = member(object, key);
    if (!value || !value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// Absent and null both read as nothing; any other type spoils the record.
bool read_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
    auto value = member(object, key);
    if (!value || value->is_null()) return true;
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

std::optional<RemoteToolModel> read_model(const Json& value) {
    RemoteToolModel model;
    if (!value.is_object() || !read_text(value, "id", model.id) || !read_text(value, "name", model.name) ||
        !read_text(value, "tool", model.tool) || !read_text(value, "source", model.source)) {
        return std::nullopt;
    }
    return model;
}

std::optional<RemoteTool> read_tool(const Json& value) {
    RemoteTool tool;
    if (!value.is_object() || !read_text(value, "tool", tool.tool) || !read_text(value, "path", tool.path) ||
        !read_text(value, "version", tool.version) || !read_text(value, "authentication", tool.authentication) ||
        !read_optional_text(value, "unavailableReason", tool.unavailable_reason)) {
        return std::nullopt;
    }
    // Both arrays are required but may be empty: a tool without models is still a valid tool.
    auto models = member(value, "models");
    auto access = member(value, "supportedAccess");
    if (!models || !models->is_array() || !access || !access->is_array()) return std::nullopt;
    for (const auto& entry : *models) {
        auto model = read_model(entry);
        if (!model) return std::nullopt;
        tool.models.push_back(std::move(*model));
    }
    for (const auto& entry : *access) {
        // One access name that `parse_access` does not know refuses the tool, and through
        // `read_probe` the whole probe.
        if (!entry.is_string() || !parse_access(entry.get<std::string>())) return std::nullopt;
        tool.supported_access.push_back(entry.get<std::string>());
    }
    return tool;
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// An exact, case-sensitive match on the worker's own statuses. They are not quite those of a saved
// run's view: "queued" is known here, "starting" is not.
bool is_run_status(const std::string& status) {
    for (const char* known : {"queued", "running", "cancelling", "completed", "failed", "cancelled", "interrupted"}) {
        if (status == known) return true;
    }
    return false;
}

std::optional<RemoteRunPoll> read_run_poll(const Json& value) {
    RemoteRunPoll poll;
    if (!value.is_object() || !read_text(value, "runId", poll.run_id) || !read_text(value, "status", poll.status) ||
        !read_optional_text(value, "error", poll.error)) {
        return std::nullopt;
    }
    auto cursor = member(value, "cursor");
    auto lines = member(value, "lines");
    auto has_more = member(value, "hasMore");
    // A parsed cursor of -1 or 1.5 is not an unsigned number and is refused here, before the
    // conversion below could change its value.
    if (!cursor || !cursor->is_number_unsigned() || !lines || !lines->is_array() || !has_more ||
        !has_more->is_boolean()) {
        return std::nullopt;
    }
    poll.cursor = cursor->get<std::uint64_t>();
    poll.has_more = has_more->get<bool>();
    // Absent and null both mean there is no exit code, which is different from an exit code of 0.
    if (auto exit_code = member(value, "exitCode"); exit_code && !exit_code->is_null()) {
        if (!exit_code->is_number_integer()) return std::nullopt;
        auto code = exit_code->get<std::int64_t>();
        // Unsigned values need their own check because the conversion to `int64_t` can wrap:
        // 18446744073709551615 would become -1 and pass the range test below.
        if (exit_code->is_number_unsigned() &&
            exit_code->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        // Catches signed values out of range, such as -2147483649. A negative code within range,
        // such as -9, is kept.
        if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        poll.exit_code = static_cast<std::int32_t>(code);
    }
    // An empty array is a valid poll without new output, but one malformed line refuses the whole
    // poll, its good lines included.
    for (const auto& entry : *lines) {
        RemoteRunLine line;
        if (!entry.is_object() || !read_text(entry, "stream", line.stream) || !read_text(entry, "text", line.text)) {
            return std::nullopt;
        }
        poll.lines.push_back(std::move(line));
    }
    return poll;
}

std::optional<RemoteWorkspaceProbe> read_probe(const Json& value) {
    RemoteWorkspaceProbe probe;
    if (!value.is_object() || !read_text(value, "host", probe.host) || !read_optional_text(value, "path", probe.path) ||
        !read_optional_text(value, "canonicalPath", probe.canonical_path) ||
        !read_optional_text(value, "gitRoot", probe.git_root) || !read_text(value, "platform", probe.platform)) {
        return std::nullopt;
    }
    auto tools = member(value, "tools");
    // A host without coding tools must still send an empty array; a missing or null "tools" is
    // refused.
    if (!tools || !tools->is_array()) return std::nullopt;
    for (const auto& entry : *tools) {
        auto tool = read_tool(entry);
        if (!tool) return std::nullopt;
        probe.tools.push_back(std::move(*tool));
    }
    return probe;
}

Json to_json(const RemoteRunPoll& poll) {
    Json lines = Json::array();
    for (const auto& line : poll.lines) lines.push_back(Json{{"stream", line.stream}, {"text", line.text}});
    // Missing values are written as null rather than left out, so all seven keys are present, and
    // `read_run_poll` reads those nulls back as nothing.
    return Json{{"runId", poll.run_id},
                {"status", poll.status},
                {"cursor", poll.cursor},
                {"lines", std::move(lines)},
                {"hasMore", poll.has_more},
                {"exitCode", poll.exit_code ? Json(*poll.exit_code) : Json(nullptr)},
                {"error", optional_json(poll.error)}};
}

Json to_json(const RemoteWorkspaceProbe& probe) {
    Json tools = Json::array();
    for (const auto& tool : probe.tools) {
        Json models = Json::array();
        for (const auto& model : tool.models) {
            models.push_back(
                Json{{"id", model.id}, {"name", model.name}, {"tool", model.tool}, {"source", model.source}});
        }
        Json entry{{"tool", tool.tool},           {"path", tool.path},
                   {"version", tool.version},     {"authentication", tool.authentication},
                   {"models", std::move(models)}, {"supportedAccess", tool.supported_access}};
        // Unlike the optional paths below, a missing reason leaves the key out.
        // `read_optional_text` treats both forms alike, but a reader of this JSON must expect the
        // key to be absent.
        if (tool.unavailable_reason) entry["unavailableReason"] = *tool.unavailable_reason;
        tools.push_back(std::move(entry));
    }
    return Json{{"host", probe.host},
                {"path", optional_json(probe.path)},
                {"canonicalPath", optional_json(probe.canonical_path)},
                {"gitRoot", optional_json(probe.git_root)},
                {"platform", probe.platform},
                {"tools", std::move(tools)}};
}

}  // namespace brivet::remote_workspaces
