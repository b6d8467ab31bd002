#include "usage_scripts/script.hpp"

#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::usage_scripts {
namespace {

constexpr std::size_t max_executable_bytes = 4096;
constexpr std::size_t max_args = 32;
constexpr std::size_t max_arg_bytes = 4096;
constexpr std::size_t max_source_bytes = 65536;
constexpr std::uint64_t min_timeout_ms = 100;
constexpr std::uint64_t max_timeout_ms = 30000;
constexpr std::size_t max_reason_bytes = 4000;
constexpr std::uint64_t max_output_allowance = 1'000'000'000'000;

constexpr std::string_view invalid_script =
    "Invalid usage script. Choose an executable, up to 64 KiB of source, and a timeout from 100 to 30,000 ms.";
constexpr std::string_view invalid_answer =
    "Usage script must write exactly one JSON object with boolean allow and optional reason/maxOutputTokens to "
    "stdout.";

}  // namespace

Result<void> UsageScript::validate() const {
    bool valid = !utf8::is_blank(executable) && executable.size() <= max_executable_bytes &&
                 !utf8::has_control_or_invalid(executable) && args.size() <= max_args;
    for (const auto& arg : args) {
        valid = valid && arg.size() <= max_arg_bytes && arg.find('\0') == std::string::npos;
    }
    valid = valid && !utf8::is_blank(source) && source.size() <= max_source_bytes && timeout_ms >= min_timeout_ms &&
            timeout_ms <= max_timeout_ms;
    if (!valid) return fail(std::string(invalid_script));
    return {};
}

json::Read<UsageScript> read_usage_script(const Json& value) {
    auto object = TRY(json::StrictObject::open(value, "UsageScript", {"executable", "args", "source", "timeoutMs"}));
    UsageScript script;
    auto executable = TRY(object.string("executable"));
    script.executable = std::move(executable);
    if (const Json* args = object.optional("args")) {
        if (!args->is_array()) return std::unexpected(json::invalid_type(*args, "a sequence"));
        for (const Json& arg : *args) {
            auto text = TRY(json::read_string(arg));
            script.args.push_back(std::move(text));
        }
    }
    auto source = TRY(object.string("source"));
    script.source = std::move(source);
    auto timeout = TRY(object.optional_u64("timeoutMs"));
    script.timeout_ms = timeout.value_or(default_timeout_ms);
    return script;
}

Result<ScriptDecision> parse_decision(std::string_view output) {
    // The JSON reader would skip a byte order mark; for us it is text before the object.
    if (output.starts_with("\xEF\xBB\xBF")) return fail(std::string(invalid_answer));
    auto document = json::parse_strict(output);
    if (!document) return fail(std::string(invalid_answer));
    auto object = json::StrictObject::open(*document, "ScriptDecision", {"allow", "reason", "maxOutputTokens"});
    if (!object) return fail(std::string(invalid_answer));
    auto allow = object->boolean("allow");
    auto reason = object->optional_string("reason");
    auto allowance = object->optional_u64("maxOutputTokens");
    if (!allow || !reason || !allowance) return fail(std::string(invalid_answer));
    ScriptDecision decision{*allow, std::move(*reason), *allowance};
    if ((decision.reason && decision.reason->size() > max_reason_bytes) ||
        (decision.max_output_tokens && *decision.max_output_tokens > max_output_allowance)) {
        return fail("Usage script returned an invalid reason or output allowance.");
    }
    return decision;
}

}  // namespace brivet::usage_scripts
