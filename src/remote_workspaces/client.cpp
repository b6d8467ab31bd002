/*
 * Checks the arguments of a start, poll, cancel or probe, sends it as one JSON operation through
 * `request`, and checks what comes back. The three run operations share `send_run_operation`,
 * which hands the reply to `run_response` together with the run id that was asked for. A failed
 * check returns at once, so nothing is sent after it. No state is kept between calls: the caller
 * supplies the cursor each time.
 */
#include "remote_workspaces/client.hpp"

#include "coding_tool_access/access.hpp"
#include "common/utf8.hpp"

namespace brivet::remote_workspaces {
namespace {

constexpr std::size_t kMaxPathBytes = 4'096;
constexpr std::size_t kMaxPromptBytes = 1'000'000;

// 36 characters are 32 hex digits and four hyphens, in groups of 8-4-4-4-12. Upper-case digits are
// refused; the version and variant digits are not looked at.
bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The limit counts bytes, not characters: 500,001 two-byte characters make 1,000,002 bytes and are
// refused.
bool valid_prompt(std::string_view prompt) {
    return prompt.size() <= kMaxPromptBytes && prompt.find('\0') == std::string_view::npos && utf8::is_valid(prompt) &&
           !utf8::is_blank(prompt);
}

Result<RemoteRunPoll> send_run_operation(std::string_view host, const Json& operation, std::string_view run_id,
                                         const TransportLimits& limits) {
    return run_response(TRY(request(host, operation, limits)), run_id);
}

}  // namespace

Result<void> validate_path(std::string_view path, bool allow_empty) {
    if (path.empty() && allow_empty) return {};
    bool valid =
        !path.empty() && path.size() <= kMaxPathBytes && path.front() == '/' && !utf8::has_control_or_invalid(path);
    // Walks the parts between slashes. For "/a/../b" they are "", "a" and then "..", which ends
    // the loop as invalid. Empty parts pass, so a doubled or trailing slash is accepted, and a
    // name such as "..a" is fine because only whole parts are compared.
    for (std::size_t start = 0; valid && start <= path.size();) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (part == "." || part == "..") valid = false;
        start = end + 1;
    }
    if (!valid)
        return fail(
            "REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.");
    return {};
}

Result<void> validate_run_id(std::string_view run_id) {
    // 9 is the length of "workflow-". The prefix is taken off once, so a doubled prefix fails the
    // UUID check.
    if (run_id.starts_with("workflow-")) run_id.remove_prefix(9);
    if (!is_canonical_uuid(run_id)) return fail("REMOTE_INVALID_RUN: Invalid remote run identity.");
    return {};
}

Result<RemoteRunPoll> run_response(const Json& reply, std::string_view run_id) {
    auto poll = read_run_poll(reply);
    if (!poll) return fail("REMOTE_PROTOCOL: The remote run response has invalid fields.");
    // `read_run_poll` has only checked types; the values are checked here. The id must equal the
    // requested one as text, so a reply naming the bare UUID does not answer a run asked for as
    // "workflow-" plus that UUID.
    bool matches = poll->run_id == run_id && is_run_status(poll->status) && poll->cursor <= kMaxCursor;
    for (const auto& line : poll->lines) matches = matches && (line.stream == "stdout" || line.stream == "stderr");
    if (!matches) return fail("REMOTE_PROTOCOL: The remote response does not match this saved run.");
    return std::move(*poll);
}

Result<RemoteRunPoll> start_run(const StartRequest& start, const TransportLimits& limits) {
    TRY(validate_path(start.path, false));
    TRY(validate_run_id(start.run_id));
    if ((start.agent != "codex" && start.agent != "claude") || (start.model && !valid_coding_model_id(*start.model))) {
        return fail("REMOTE_INVALID_REQUEST: Invalid remote coding tool or model.");
    }
    if (!parse_access(start.access)) return fail("REMOTE_INVALID_REQUEST: Invalid remote coding tool or model.");
    if (!valid_prompt(start.prompt)) {
        return fail("REMOTE_INVALID_REQUEST: Remote prompts must be nonempty text within the request limit.");
    }
    // A missing model is sent as an explicit null, so the operation has the same keys either way.
    Json operation{{"operation", "start"},
                   {"path", start.path},
                   {"runId", start.run_id},
                   {"agent", start.agent},
                   {"model", start.model ? Json(*start.model) : Json(nullptr)},
                   {"prompt", start.prompt},
                   {"access", start.access}};
    return send_run_operation(start.host, operation, start.run_id, limits);
}

Result<RemoteRunPoll> poll_run(std::string_view host, std::string_view run_id, std::uint64_t cursor,
                               const TransportLimits& limits) {
    TRY(validate_run_id(run_id));
    // The same bound `run_response` puts on a reply's cursor, so any cursor accepted from a reply
    // can be sent back in the next poll.
    if (cursor > kMaxCursor) return fail("REMOTE_INVALID_CURSOR: Invalid remote output cursor.");
    Json operation{{"operation", "poll"}, {"runId", run_id}, {"cursor", cursor}};
    return send_run_operation(host, operation, run_id, limits);
}

Result<RemoteRunPoll> cancel_run(std::string_view host, std::string_view run_id, const TransportLimits& limits) {
    TRY(validate_run_id(run_id));
    Json operation{{"operation", "cancel"}, {"runId", run_id}, {"cursor", 0}};
    return send_run_operation(host, operation, run_id, limits);
}

Result<RemoteWorkspaceProbe> probe(std::string_view host, std::string_view path, const TransportLimits& limits) {
    TRY(validate_path(path, true));
    Json reply = TRY(request(host, Json{{"operation", "probe"}, {"path", path}}, limits));
    // A null reply becomes an empty object and is then refused by `read_probe` for its missing
    // members. Other non-objects must be turned away before the assignment below, which would
    // throw on them.
    Json data = reply.is_null() ? Json::object() : std::move(reply);
    if (!data.is_object()) return fail("REMOTE_PROTOCOL: The remote workspace probe has invalid fields.");
    // `read_probe` requires a host, and it is the name the caller used: any "host" in the reply is
    // overwritten.
    data["host"] = std::string(host);
    auto probed = read_probe(data);
    if (!probed) return fail("REMOTE_PROTOCOL: The remote workspace probe has invalid fields.");
    return std::move(*probed);
}

}  // namespace brivet::remote_workspaces
