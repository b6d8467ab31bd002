#pragma once

// Turns script text into tokens. Back-tick strings with `${...}` come out as a
// head piece, the tokens of each interpolated part, middle pieces and a tail
// piece, so the parser sees interpolation as ordinary nesting.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_usage/rules/position.hpp"

namespace brivet::brivet_usage::rules {

enum class TokenKind : std::uint8_t {
    End,
    Integer,
    Float,
    String,
    Char,
    Identifier,
    TemplateHead,    // `text${
    TemplateMiddle,  // }text${
    TemplateTail,    // }text`
    LeftParen,
    RightParen,
    LeftBrace,
    RightBrace,
    LeftBracket,
    RightBracket,
    MapStart,  // #{
    Comma,
    Semicolon,
    Colon,
    DoubleColon,
    Dot,
    QuestionDot,
    QuestionBracket,
    Arrow,  // =>
    Assign,
    Equals,
    NotEquals,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    ShiftLeft,
    ShiftRight,
    Ampersand,
    Pipe,
    Caret,
    AndAnd,
    OrOr,
    Bang,
    DotDot,
    DotDotEqual,
    QuestionQuestion,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    PowerAssign,
    ShiftLeftAssign,
    ShiftRightAssign,
    AndAssign,
    OrAssign,
    XorAssign,
};

struct Token {
    TokenKind kind = TokenKind::End;
    Position position;
    std::string text;           // identifier name, or the decoded string
    std::uint64_t integer = 0;  // an integer literal's magnitude (it may be 2^63 before a minus sign)
    double number = 0;          // a float literal
    char32_t character = 0;     // a character literal
};

// How a token is named in syntax errors: "';'", "'else'", "a string".
std::string describe_token(const Token& token);

struct LexResult {
    std::vector<Token> tokens;  // ends with an End token when `error` is empty
    std::string error;          // the first fault, with its position
};

// `disabled` words may not appear at all: using one is a syntax error.
LexResult tokenize(std::string_view source, std::span<const std::string_view> disabled);

}  // namespace brivet::brivet_usage::rules
