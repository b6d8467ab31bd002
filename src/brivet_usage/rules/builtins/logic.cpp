// Named logic functions. Comparisons and `!` are operators of the language:
// see operators.cpp.

#include "brivet_usage/rules/builtins.hpp"

namespace brivet::brivet_usage::rules {
namespace {

// Integers stay integers; an integer meeting a float gives a float.
Value pick(const Value& a, const Value& b, bool want_smaller) {
    if (a.is(Type::Int) && b.is(Type::Int)) {
        bool a_smaller = a.as_int() < b.as_int();
        return a_smaller == want_smaller ? a : b;
    }
    if (a.is_number()) {
        double x = a.as_number(), y = b.as_number();
        return Value::floating(want_smaller ? (x < y ? x : y) : (x > y ? x : y));
    }
    if (a.is(Type::String)) return (a.as_string() < b.as_string()) == want_smaller ? a : b;
    return (a.as_char() < b.as_char()) == want_smaller ? a : b;
}

Eval min(NativeContext&, std::span<Value> args) { return pick(args[0], args[1], true); }
Eval max(NativeContext&, std::span<Value> args) { return pick(args[0], args[1], false); }

constexpr Builtin functions[] = {
    pure("min", min, {number, number}),
    pure("max", max, {number, number}),
    pure("min", min, {of(Type::String), of(Type::String)}),
    pure("max", max, {of(Type::String), of(Type::String)}),
    pure("min", min, {of(Type::Char), of(Type::Char)}),
    pure("max", max, {of(Type::Char), of(Type::Char)}),
};

}  // namespace

FunctionGroup logic_functions() { return {"logic", functions}; }

}  // namespace brivet::brivet_usage::rules
