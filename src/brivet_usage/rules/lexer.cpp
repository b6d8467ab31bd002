#include "brivet_usage/rules/lexer.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "brivet_usage/rules/value.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage::rules {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_identifier_char(char c) { return is_identifier_start(c) || is_digit(c); }

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Words the language keeps for later without giving them a meaning yet: a
// script may not use them anywhere outside a string, not even as a name.
constexpr std::string_view reserved_words[] = {
    "public", "protected", "super", "new",    "use",  "module", "package", "var",     "static",
    "shared", "with",      "is",    "goto",   "exit", "match",  "case",    "default", "void",
    "null",   "nil",       "spawn", "thread", "go",   "sync",   "async",   "await",   "yield",
};

struct Punctuation {
    std::string_view text;
    TokenKind kind;
};

// Longest first, so "**=" wins over "**" and "*".
constexpr Punctuation punctuation[] = {
    {"**=", TokenKind::PowerAssign},
    {"<<=", TokenKind::ShiftLeftAssign},
    {">>=", TokenKind::ShiftRightAssign},
    {"..=", TokenKind::DotDotEqual},
    {"#{", TokenKind::MapStart},
    {"::", TokenKind::DoubleColon},
    {"?.", TokenKind::QuestionDot},
    {"?[", TokenKind::QuestionBracket},
    {"=>", TokenKind::Arrow},
    {"==", TokenKind::Equals},
    {"!=", TokenKind::NotEquals},
    {"<=", TokenKind::LessEqual},
    {">=", TokenKind::GreaterEqual},
    {"**", TokenKind::Power},
    {"<<", TokenKind::ShiftLeft},
    {">>", TokenKind::ShiftRight},
    {"&&", TokenKind::AndAnd},
    {"||", TokenKind::OrOr},
    {"..", TokenKind::DotDot},
    {"??", TokenKind::QuestionQuestion},
    {"+=", TokenKind::PlusAssign},
    {"-=", TokenKind::MinusAssign},
    {"*=", TokenKind::StarAssign},
    {"/=", TokenKind::SlashAssign},
    {"%=", TokenKind::PercentAssign},
    {"&=", TokenKind::AndAssign},
    {"|=", TokenKind::OrAssign},
    {"^=", TokenKind::XorAssign},
    {"(", TokenKind::LeftParen},
    {")", TokenKind::RightParen},
    {"{", TokenKind::LeftBrace},
    {"}", TokenKind::RightBrace},
    {"[", TokenKind::LeftBracket},
    {"]", TokenKind::RightBracket},
    {",", TokenKind::Comma},
    {";", TokenKind::Semicolon},
    {":", TokenKind::Colon},
    {".", TokenKind::Dot},
    {"=", TokenKind::Assign},
    {"<", TokenKind::Less},
    {">", TokenKind::Greater},
    {"+", TokenKind::Plus},
    {"-", TokenKind::Minus},
    {"*", TokenKind::Star},
    {"/", TokenKind::Slash},
    {"%", TokenKind::Percent},
    {"&", TokenKind::Ampersand},
    {"|", TokenKind::Pipe},
    {"^", TokenKind::Caret},
    {"!", TokenKind::Bang},
};

class Lexer {
public:
    Lexer(std::string_view source, std::span<const std::string_view> disabled) : source_(source), disabled_(disabled) {}

    LexResult run() {
        LexResult result;
        skip_shebang();
        while (error_.empty()) {
            if (!skip_trivia()) break;
            if (at_end()) {
                if (!open_templates_.empty()) {
                    fail(position_, "Unterminated string interpolation");
                    break;
                }
                result.tokens.push_back(Token{TokenKind::End, position_});
                break;
            }
            next_token(result.tokens);
        }
        if (!error_.empty()) {
            result.tokens.clear();
            result.error = std::move(error_);
        }
        return result;
    }

private:
    bool at_end() const { return offset_ >= source_.size(); }
    char peek(std::size_t ahead = 0) const {
        return offset_ + ahead < source_.size() ? source_[offset_ + ahead] : '\0';
    }

    // Moves over one byte; a UTF-8 continuation byte does not start a column.
    void advance() {
        char c = source_[offset_++];
        if (c == '\n') {
            ++position_.line;
            position_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++position_.column;
        }
    }
    void advance(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) advance();
    }

    void fail(Position where, std::string message) {
        if (error_.empty()) error_ = at_position("Syntax error: " + std::move(message), where);
    }

    void skip_shebang() {
        if (source_.starts_with("#!")) {
            while (!at_end() && peek() != '\n') advance();
        }
    }

    // White space and comments; block comments nest. False after an error.
    bool skip_trivia() {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (!at_end() && peek() != '\n') advance();
            } else if (c == '/' && peek(1) == '*') {
                Position start = position_;
                advance(2);
                std::size_t depth = 1;
                while (depth > 0) {
                    if (at_end()) {
                        fail(start, "Unterminated comment");
                        return false;
                    }
                    if (peek() == '/' && peek(1) == '*') {
                        advance(2);
                        ++depth;
                    } else if (peek() == '*' && peek(1) == '/') {
                        advance(2);
                        --depth;
                    } else {
                        advance();
                    }
                }
            } else {
                return true;
            }
        }
        return true;
    }

    void next_token(std::vector<Token>& tokens) {
        Position start = position_;
        char c = peek();
        if (is_digit(c)) return number(tokens, start);
        if (is_identifier_start(c)) return identifier(tokens, start);
        if (c == '"') return quoted_string(tokens, start);
        if (c == '\'') return character(tokens, start);
        if (c == '`') {
            advance();
            // A back-tick at the end of a line starts the text on the next line.
            if (peek() == '\r' && peek(1) == '\n')
                advance(2);
            else if (peek() == '\n')
                advance();
            return template_piece(tokens, start, true);
        }
        if (c == '#' && (peek(1) == '"' || peek(1) == '#')) return raw_string(tokens, start);
        if (c == '}' && !open_templates_.empty() && open_templates_.back() == 0) {
            open_templates_.pop_back();
            advance();
            return template_piece(tokens, start, false);
        }
        for (const auto& p : punctuation) {
            if (source_.substr(offset_).starts_with(p.text)) {
                if (!open_templates_.empty()) {
                    if (p.kind == TokenKind::LeftBrace || p.kind == TokenKind::MapStart) ++open_templates_.back();
                    if (p.kind == TokenKind::RightBrace) --open_templates_.back();
                }
                advance(p.text.size());
                tokens.push_back(Token{p.kind, start});
                return;
            }
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            fail(start, "Unexpected character outside a string");
        } else {
            fail(start, std::string("Unexpected character '") + c + "'");
        }
    }

    void identifier(std::vector<Token>& tokens, Position start) {
        std::size_t begin = offset_;
        while (!at_end() && is_identifier_char(peek())) advance();
        std::string_view word = source_.substr(begin, offset_ - begin);
        if (std::find(disabled_.begin(), disabled_.end(), word) != disabled_.end()) {
            return fail(start, "The keyword '" + std::string(word) + "' is disabled");
        }
        if (std::find(std::begin(reserved_words), std::end(reserved_words), word) != std::end(reserved_words)) {
            return fail(start, "'" + std::string(word) + "' is a reserved word");
        }
        tokens.push_back(Token{TokenKind::Identifier, start, std::string(word)});
    }

    // Digits of one radix with `_` separators; false when a separator is
    // misplaced or nothing was read.
    bool digits(std::string& out, int radix) {
        std::size_t count = 0;
        while (!at_end()) {
            char c = peek();
            if (c == '_') {
                advance();
                continue;
            }
            if (digit_value(c) >= radix) break;
            out += c;
            advance();
            ++count;
        }
        return count > 0;
    }

    void number(std::vector<Token>& tokens, Position start) {
        std::string text;
        int radix = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            radix = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
            advance(2);
            if (!digits(text, radix)) return fail(start, "Invalid number literal");
            if (is_identifier_char(peek())) return fail(start, "Invalid number literal");
            return integer(tokens, start, text, radix);
        }
        digits(text, 10);
        bool is_float = false;
        // "1.5" and "1." are floats; "1..5" is a range and "1.abs()" a method call.
        if (peek() == '.' && peek(1) != '.' && !is_identifier_start(peek(1))) {
            is_float = true;
            text += '.';
            advance();
            if (peek() == '_') return fail(start, "Invalid number literal: misplaced '_'");
            if (is_digit(peek())) digits(text, 10);
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            is_float = true;
            text += 'e';
            advance();
            if (peek() == '+' || peek() == '-') {
                text += peek();
                advance();
            }
            digits(text, 10);
        }
        if (is_identifier_char(peek())) return fail(start, "Invalid number literal");
        if (!is_float) return integer(tokens, start, text, 10);
        Token token{TokenKind::Float, start};
        token.number = std::strtod(text.c_str(), nullptr);
        tokens.push_back(std::move(token));
    }

    void integer(std::vector<Token>& tokens, Position start, const std::string& text, int radix) {
        // 2^63 is let through: it is valid only right after a minus sign.
        constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        std::uint64_t value = 0;
        for (char c : text) {
            auto digit = static_cast<std::uint64_t>(digit_value(c));
            if (value > (limit - digit) / static_cast<std::uint64_t>(radix)) {
                return fail(start, "Integer literal is too large");
            }
            value = value * static_cast<std::uint64_t>(radix) + digit;
        }
        if (radix != 10 && value == limit) return fail(start, "Integer literal is too large");
        Token token{TokenKind::Integer, start};
        token.integer = value;
        tokens.push_back(std::move(token));
    }

    // One escape sequence after a back-slash, appended to `out`.
    bool escape(std::string& out, char quote) {
        Position where = position_;
        advance();  // the back-slash
        if (at_end()) {
            fail(where, "Unterminated string literal");
            return false;
        }
        char c = peek();
        advance();
        switch (c) {
            case '\\': out += '\\'; return true;
            case 't': out += '\t'; return true;
            case 'r': out += '\r'; return true;
            case 'n': out += '\n'; return true;
            case '0': out += '\0'; return true;
            case '"': out += '"'; return true;
            case '\'': out += '\''; return true;
            case 'x':
            case 'u':
            case 'U': {
                int count = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                std::uint32_t code = 0;
                for (int i = 0; i < count; ++i) {
                    int digit = digit_value(peek());
                    if (at_end() || digit >= 16) {
                        fail(where, "Invalid escape sequence in string literal");
                        return false;
                    }
                    code = code * 16 + static_cast<std::uint32_t>(digit);
                    advance();
                }
                if ((c == 'x' && code > 0x7F) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                    fail(where, "Invalid character code in escape sequence");
                    return false;
                }
                utf8::append(out, code);
                return true;
            }
            case '\n':
            case '\r':
                if (quote != '"') break;
                // A line continuation: the line break and the next line's indentation vanish.
                if (c == '\r' && peek() == '\n') advance();
                while (peek() == ' ' || peek() == '\t') advance();
                return true;
            default: break;
        }
        fail(where, "Invalid escape sequence in string literal");
        return false;
    }

    // Copies one well-formed UTF-8 character; false on bad bytes.
    bool copy_character(std::string& out) {
        std::size_t length = utf8::sequence_length(source_, offset_);
        if (length == 0) {
            fail(position_, "Invalid UTF-8 in string literal");
            return false;
        }
        out += source_.substr(offset_, length);
        advance(length);
        return true;
    }

    void quoted_string(std::vector<Token>& tokens, Position start) {
        advance();
        std::string text;
        while (true) {
            if (at_end() || peek() == '\n') return fail(start, "Unterminated string literal");
            char c = peek();
            if (c == '"') {
                // Two double quotes stand for one.
                if (peek(1) == '"') {
                    text += '"';
                    advance(2);
                    continue;
                }
                advance();
                break;
            }
            if (c == '\\') {
                if (!escape(text, '"')) return;
                continue;
            }
            if (!copy_character(text)) return;
        }
        tokens.push_back(Token{TokenKind::String, start, std::move(text)});
    }

    void raw_string(std::vector<Token>& tokens, Position start) {
        std::size_t hashes = 0;
        while (peek() == '#') {
            advance();
            ++hashes;
        }
        if (peek() != '"') return fail(start, "Invalid raw string literal");
        advance();
        std::string closing = "\"" + std::string(hashes, '#');
        std::string text;
        while (true) {
            if (at_end()) return fail(start, "Unterminated string literal");
            if (source_.substr(offset_).starts_with(closing)) {
                advance(closing.size());
                break;
            }
            if (!copy_character(text)) return;
        }
        tokens.push_back(Token{TokenKind::String, start, std::move(text)});
    }

    void character(std::vector<Token>& tokens, Position start) {
        advance();
        std::string text;
        if (peek() == '\\') {
            if (!escape(text, '\'')) return;
        } else if (at_end() || peek() == '\'' || peek() == '\n') {
            return fail(start, "Invalid character literal");
        } else if (!copy_character(text)) {
            return;
        }
        if (peek() != '\'') return fail(start, "Invalid character literal");
        advance();
        // Decode the single character back from its UTF-8 form.
        char32_t code = 0;
        auto lead = static_cast<unsigned char>(text[0]);
        std::size_t length = text.size();
        code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        Token token{TokenKind::Char, start};
        token.character = code;
        tokens.push_back(std::move(token));
    }

    // Back-tick text up to the closing back-tick or the next `${`. Text is
    // taken literally; a doubled back-tick stands for one.
    void template_piece(std::vector<Token>& tokens, Position start, bool first) {
        std::string text;
        while (true) {
            if (at_end()) return fail(start, "Unterminated string literal");
            char c = peek();
            if (c == '`') {
                if (peek(1) == '`') {
                    text += '`';
                    advance(2);
                    continue;
                }
                advance();
                tokens.push_back(Token{first ? TokenKind::String : TokenKind::TemplateTail, start, std::move(text)});
                return;
            }
            if (c == '$' && peek(1) == '{') {
                advance(2);
                open_templates_.push_back(0);
                tokens.push_back(
                    Token{first ? TokenKind::TemplateHead : TokenKind::TemplateMiddle, start, std::move(text)});
                return;
            }
            if (!copy_character(text)) return;
        }
    }

    std::string_view source_;
    std::span<const std::string_view> disabled_;
    std::size_t offset_ = 0;
    Position position_{1, 1};
    // Braces open inside each unfinished `${...}`, innermost last.
    std::vector<std::size_t> open_templates_;
    std::string error_;
};

}  // namespace

std::string describe_token(const Token& token) {
    switch (token.kind) {
        case TokenKind::End: return "the end of the script";
        case TokenKind::Integer: return "the number " + std::to_string(token.integer);
        case TokenKind::Float: return "the number " + float_text(token.number);
        case TokenKind::String:
        case TokenKind::TemplateHead: return "a string";
        case TokenKind::TemplateMiddle:
        case TokenKind::TemplateTail: return "the rest of an interpolated string";
        case TokenKind::Char: return "a character";
        case TokenKind::Identifier: return "'" + token.text + "'";
        default: break;
    }
    for (const auto& p : punctuation) {
        if (p.kind == token.kind) return "'" + std::string(p.text) + "'";
    }
    return "a symbol";
}

LexResult tokenize(std::string_view source, std::span<const std::string_view> disabled) {
    return Lexer(source, disabled).run();
}

}  // namespace brivet::brivet_usage::rules
