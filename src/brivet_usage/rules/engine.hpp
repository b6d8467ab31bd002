#pragma once

// The embedded engine that runs legacy usage rules: a language of its own (the
// rule language), built-in function groups, disabled keywords and resource
// limits. An engine is a configuration; compiling and running make their own
// state, which nothing shares, so any number may run on different threads.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivet_usage/rules/ast.hpp"
#include "brivet_usage/rules/builtins.hpp"
#include "brivet_usage/rules/limits.hpp"
#include "brivet_usage/rules/value.hpp"

namespace brivet::brivet_usage::rules {

struct Engine {
    Limits limits;
    std::vector<FunctionGroup> groups;                // searched in order
    std::vector<std::string_view> disabled_keywords;  // a syntax error wherever used

    // The first built-in of that name taking these arguments, or null.
    const Builtin* find_function(std::string_view name, std::span<const Value> args) const;
    // A built-in readable as `value.name`, or null.
    const Builtin* find_property(std::string_view name, const Value& object) const;
};

// An engine error as the user reads it: what went wrong and where, as in
// "Variable not found: x (line 2, column 9)".
struct EngineError {
    std::string description;
};

template <class T>
using EngineResult = std::variant<T, EngineError>;

// A compiled script. Values a run returns may point into it (closures), so it
// outlives them.
using CompiledScript = std::unique_ptr<const Program>;

EngineResult<CompiledScript> compile(const Engine& engine, std::string_view script);

// A constant the script sees in its scope, such as `ctx`.
struct Constant {
    std::string name;
    Value value;
};

// Runs a compiled script with `constants` in scope and returns its value: the
// last statement's, or what a top-level `return` gives.
EngineResult<Value> run(const Engine& engine, const Program& program, std::vector<Constant> constants);

// "Output type incorrect: i64 (expecting map)".
std::string output_type_mismatch(const Value& value, Type expected);

}  // namespace brivet::brivet_usage::rules

namespace brivet::brivet_usage {

// The rule engine: no standard library, the five function groups (arithmetic,
// logic, basic string, basic object map, basic array), the keywords "import",
// "eval", "print" and "debug" disabled, and the usage rule limits.
rules::Engine engine();

}  // namespace brivet::brivet_usage
