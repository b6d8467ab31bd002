#pragma once

#include <cstdint>
#include <string>

namespace brivet::brivet_usage::rules {

// Where something is in a script: 1-based line and column, the column counted
// in characters.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// "Variable not found: x" at 3:7 reads "Variable not found: x (line 3, column 7)".
inline std::string at_position(std::string description, Position position) {
    if (position.line == 0) return description;
    return description + " (line " + std::to_string(position.line) + ", column " + std::to_string(position.column) +
           ")";
}

}  // namespace brivet::brivet_usage::rules
