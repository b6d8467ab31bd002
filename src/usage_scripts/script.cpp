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

char32_t decode(std::string_view text, std::size_t at, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A C0 or C1 control character, or DEL, anywhere; invalid UTF-8 counts as one.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0) return true;
        char32_t c = decode(text, i, length);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
        i += length;
    }
    return false;
}

}  // namespace

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0 || !is_white_space(decode(text, i, length))) return false;
        i += length;
    }
    return true;
}

Result<void> UsageScript::validate() const {
    bool valid = !is_blank(executable) && executable.size() <= max_executable_bytes &&
                 !has_control_character(executable) && args.size() <= max_args;
    for (const auto& arg : args) {
        valid = valid && arg.size() <= max_arg_bytes && arg.find('\0') == std::string::npos;
    }
    valid = valid && !is_blank(source) && source.size() <= max_source_bytes && timeout_ms >= min_timeout_ms &&
            timeout_ms <= max_timeout_ms;
    if (!valid) return fail(std::string(invalid_script));
    return {};
}

json::Read<UsageScript> read_usage_script(const Json& value) {
    auto object = json::StrictObject::open(value, "UsageScript", {"executable", "args", "source", "timeoutMs"});
    if (!object) return std::unexpected(object.error());
    UsageScript script;
    auto executable = object->string("executable");
    if (!executable) return std::unexpected(executable.error());
    script.executable = std::move(*executable);
    if (const Json* args = object->optional("args")) {
        if (!args->is_array()) return std::unexpected(json::invalid_type(*args, "a sequence"));
        for (const Json& arg : *args) {
            auto text = json::read_string(arg);
            if (!text) return std::unexpected(text.error());
            script.args.push_back(std::move(*text));
        }
    }
    auto source = object->string("source");
    if (!source) return std::unexpected(source.error());
    script.source = std::move(*source);
    auto timeout = object->optional_u64("timeoutMs");
    if (!timeout) return std::unexpected(timeout.error());
    script.timeout_ms = timeout->value_or(default_timeout_ms);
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
