#include "projects/text_checks.hpp"

#include "common/utf8.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::projects {
namespace {

// The length of the sequence at `i`; a stray byte counts as one so that
// trimming never stops inside a character.
std::size_t step(std::string_view text, std::size_t i) {
    std::size_t length = utf8::sequence_length(text, i);
    return length == 0 ? 1 : length;
}

bool white_space_at(std::string_view text, std::size_t i, std::size_t length) {
    return utf8::sequence_length(text, i) == length && utf8::is_white_space(utf8::decode(text, i, length));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = step(text, start);
        if (!white_space_at(text, start, length)) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Walk back to the first byte of the last character.
        std::size_t first = end - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        std::size_t length = end - first;
        if (!white_space_at(text, first, length)) break;
        end = first;
    }
    return text.substr(start, end - start);
}

Result<std::string> bounded_text(std::string_view text, std::size_t limit, bool required) {
    std::string_view trimmed = trim_white_space(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < trimmed.size(); i += step(trimmed, i)) ++characters;
    bool valid = (!required || !trimmed.empty()) && characters <= limit && trimmed.find('\0') == std::string_view::npos;
    if (!valid) return fail("Enter valid text up to " + std::to_string(limit) + " characters.");
    return std::string(trimmed);
}

// The SSH transport's own checks: a folder granted here is one it will accept.
bool valid_ssh_alias(std::string_view alias) { return remote_workspaces::valid_host_alias(alias); }

Result<void> validate_remote_path(std::string_view path, bool allow_empty) {
    return remote_workspaces::validate_path(path, allow_empty);
}

}  // namespace brivet::projects
