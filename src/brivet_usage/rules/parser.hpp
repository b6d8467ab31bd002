#pragma once

#include <memory>
#include <string>
#include <vector>

#include "brivet_usage/rules/ast.hpp"
#include "brivet_usage/rules/lexer.hpp"
#include "brivet_usage/rules/limits.hpp"

namespace brivet::brivet_usage::rules {

struct ParseResult {
    std::unique_ptr<Program> program;  // null when `error` is set
    std::string error;                 // "Syntax error: ... (line L, column C)"
};

// Builds the tree and enforces the compile-time limits: nesting depth at the top
// level and in functions, and the number of defined functions. Nesting is
// counted per operand, block and postfix step (`.name`, `[index]`, call), so
// the parser's own recursion is bounded by the same limit.
ParseResult parse(std::vector<Token> tokens, const Limits& limits);

}  // namespace brivet::brivet_usage::rules
