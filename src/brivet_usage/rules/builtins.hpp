#pragma once

// Built-in functions, one table per function group. A table row names the
// function, its parameter types and what it does; adding a function is adding
// a row. Functions are called as `f(x, y)` or as methods `x.f(y)`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivet_usage/rules/limits.hpp"
#include "brivet_usage/rules/outcome.hpp"
#include "brivet_usage/rules/value.hpp"

namespace brivet::brivet_usage::rules {

// What a built-in function may ask of the running evaluation.
class NativeContext {
public:
    virtual ~NativeContext() = default;
    // Records a runtime error (a rule can catch it) and returns the unwinding.
    virtual Eval fail(std::string message) = 0;
    // Records an exceeded size limit, which no rule can catch.
    virtual Eval fail_limit(std::string message) = 0;
    // Calls a function pointer. Arguments beyond what the function takes are
    // dropped, so a callback may take an element alone or with its index.
    virtual Eval call(const Value& function, std::vector<Value> args) = 0;
    // Charges work in proportion to the values visited, so a large input
    // cannot make one operation cost unbounded time. False once the
    // operations limit is passed (the error is recorded).
    virtual bool charge(std::size_t visited) = 0;
    virtual const Limits& limits() const = 0;
};

// Arguments, the method's object first; a mutating function changes args[0].
using NativeFn = Eval (*)(NativeContext& context, std::span<Value> args);

using TypeMask = std::uint16_t;
constexpr TypeMask of(Type type) { return static_cast<TypeMask>(1u << static_cast<unsigned>(type)); }
constexpr TypeMask any_type = 0xFFFF;
constexpr TypeMask number = of(Type::Int) | of(Type::Float);

struct Builtin {
    std::string_view name;
    NativeFn fn = nullptr;
    std::uint8_t arity = 0;
    std::array<TypeMask, 4> params{};
    bool mutates = false;   // changes its first argument in place
    bool property = false;  // also read as `value.name`

    bool accepts(std::span<const Value> args) const {
        if (args.size() != arity) return false;
        for (std::size_t i = 0; i < arity; ++i) {
            if ((params[i] & of(args[i].type())) == 0) return false;
        }
        return true;
    }
};

constexpr Builtin make_builtin(std::string_view name, NativeFn fn, std::initializer_list<TypeMask> params, bool mutates,
                               bool property) {
    Builtin builtin{name, fn, static_cast<std::uint8_t>(params.size()), {}, mutates, property};
    std::size_t i = 0;
    for (TypeMask mask : params) builtin.params[i++] = mask;
    return builtin;
}
// A function that leaves its arguments alone.
constexpr Builtin pure(std::string_view name, NativeFn fn, std::initializer_list<TypeMask> params) {
    return make_builtin(name, fn, params, false, false);
}
// A pure one-argument function also readable as a property: `array.len`.
constexpr Builtin getter(std::string_view name, NativeFn fn, TypeMask object) {
    return make_builtin(name, fn, {object}, false, true);
}
// A method that changes its object: `array.push(x)`.
constexpr Builtin mutating(std::string_view name, NativeFn fn, std::initializer_list<TypeMask> params) {
    return make_builtin(name, fn, params, true, false);
}

struct FunctionGroup {
    std::string_view name;
    std::span<const Builtin> functions;
};

FunctionGroup arithmetic_functions();
FunctionGroup logic_functions();
FunctionGroup basic_string_functions();
FunctionGroup basic_map_functions();
FunctionGroup basic_array_functions();

// Helpers shared by the tables.

// An index counted from the end when negative, or nothing when outside.
std::optional<std::size_t> element_index(std::int64_t index, std::size_t length);
// `(start, length)` clamped to the sequence: a negative start counts from the end.
std::pair<std::size_t, std::size_t> clamp_span(std::int64_t start, std::int64_t length, std::size_t size);
// "(i64, string)": argument types as error descriptions show them.
std::string describe_types(std::span<const Value> args);

}  // namespace brivet::brivet_usage::rules
