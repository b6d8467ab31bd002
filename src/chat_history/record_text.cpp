#include "chat_history/record_text.hpp"

#include "common/json_escape.hpp"
#include "common/utf8.hpp"

namespace brivet::chat_history {

// Valid UTF-8 without C0 or C1 control characters.
bool free_of_controls(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = utf8::sequence_length(text, i);
        if (length == 0 || utf8::is_control(utf8::decode(text, i, length))) return false;
        i += length;
    }
    return true;
}

// A JSON string literal: the quotation mark, the backslash and control
// characters escaped, everything else as its own UTF-8 bytes. False on
// invalid UTF-8.
bool append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain_start = 0;
    auto flush_plain = [&](std::size_t end) { out.append(text.data() + plain_start, end - plain_start); };
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t length = utf8::sequence_length(text, i);
            if (length == 0) return false;
            i += length;
            continue;
        }
        if (!json::needs_escape(c)) {
            ++i;
            continue;
        }
        flush_plain(i);
        json::append_escape(out, c);
        ++i;
        plain_start = i;
    }
    flush_plain(text.size());
    out += '"';
    return true;
}

}  // namespace brivet::chat_history
