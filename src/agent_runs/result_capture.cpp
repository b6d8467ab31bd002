/*
 * Picks the outcome out of one line of agent output and overwrites the given file with a small
 * JSON record of it. The line is parsed into a struct, passed over unless it is a result that says
 * how the run ended, then reduced to an error flag, a shortened subtype and one text. Nothing is
 * remembered between calls, so a later qualifying line simply replaces the record of an earlier
 * one.
 */
#include "agent_runs/result_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"

namespace brivet::agent_runs {
namespace {

// Both limits count bytes before JSON escaping, so the written record can be longer than their
// sum.
constexpr std::size_t subtype_limit = 128;
constexpr std::size_t result_limit = 8192;

struct TerminalEvent {
    std::string type;
    std::optional<bool> is_error;
    std::optional<std::string> subtype;
    std::optional<std::string> result;
    std::vector<std::string> errors;
};

// Nothing when the line is not an object with the expected key types.
std::optional<TerminalEvent> parse_event(std::string_view line) {
    auto parsed = json::parse_permissive(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& value = *parsed;
    auto type = value.find("type");
    if (type == value.end() || !type->is_string()) return std::nullopt;
    TerminalEvent event;
    event.type = type->get<std::string>();
    if (auto it = value.find("is_error"); it != value.end()) {
        if (!it->is_boolean()) return std::nullopt;
        event.is_error = it->get<bool>();
    }
    // A missing key leaves its field empty, but a null or any other non-string value rejects the
    // whole line.
    for (auto [key, field] : {std::pair{"subtype", &event.subtype}, std::pair{"result", &event.result}}) {
        auto it = value.find(key);
        if (it == value.end()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (auto it = value.find("errors"); it != value.end()) {
        if (!it->is_array()) return std::nullopt;
        for (const auto& entry : *it) {
            if (!entry.is_string()) return std::nullopt;
            event.errors.push_back(entry.get<std::string>());
        }
    }
    return event;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped. If a three-byte character starts at 127 and the limit
    // is 128, byte 128 is a continuation byte, so end steps back to 127 and the character is left
    // out whole.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

std::string joined_errors(const std::vector<std::string>& errors) {
    std::string text;
    for (const auto& entry : errors) {
        // The text never grows past result_limit, so the subtraction below cannot wrap around.
        if (text.size() >= result_limit) break;
        text += cut(entry, result_limit - text.size());
        if (text.size() < result_limit) text += '\n';
    }
    return text;
}

// Must be called straight after the failing system call, since errno is read here.
std::expected<void, std::string> failed(const char* step) {
    return std::unexpected(std::string(step) + ": " + std::strerror(errno));
}

}  // namespace

std::expected<void, std::string> capture_terminal_result(int result_file, std::string_view line) {
    auto event = parse_event(line);
    if (!event || event->type != "result") return {};
    if (!event->is_error && !event->subtype) return {};
    const std::string full_subtype = event->subtype.value_or("");
    std::string_view subtype = cut(full_subtype, subtype_limit);
    // Either sign is enough: a subtype starting with "error" marks an error even when is_error is
    // false.
    bool error = event->is_error.value_or(false) || full_subtype.starts_with("error");

    std::string text = event->result && !is_blank(*event->result) ? *event->result : joined_errors(event->errors);
    if (is_blank(text)) {
        // A success without text leaves any earlier record in place, while an error always gets a
        // sentence.
        if (!error) return {};
        text = "Claude ended with " + (subtype.empty() ? std::string("an error") : std::string(subtype)) + ".";
    }

    Json record = Json::object();
    record["is_error"] = error;
    record["subtype"] = std::string(subtype);
    record["result"] = std::string(cut(text, result_limit));
    // Text that is not UTF-8 is carried with replacement characters rather than dropped.
    std::string bytes = record.dump(-1, ' ', false, Json::error_handler_t::replace);

    // Truncating does not move the file offset. Without the seek, a shorter record could follow a
    // gap of zero bytes left by the previous one.
    if (::lseek(result_file, 0, SEEK_SET) < 0) return failed("seek");
    if (::ftruncate(result_file, 0) != 0) return failed("truncate");
    std::string_view rest = bytes;
    // A write may take only part of the bytes, so the loop continues with what remains.
    while (!rest.empty()) {
        ssize_t written = ::write(result_file, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return failed("write");
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(result_file) != 0) return failed("sync");
    return {};
}

}  // namespace brivet::agent_runs
