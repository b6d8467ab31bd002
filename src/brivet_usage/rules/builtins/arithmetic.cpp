// Named arithmetic functions. The operators themselves (`+`, `-`, `*`, `/`,
// `%`, `**`, negation, unary plus) belong to the language: see operators.cpp.

#include <cmath>
#include <limits>

#include "brivet_usage/rules/builtins.hpp"

namespace brivet::brivet_usage::rules {
namespace {

Eval abs(NativeContext& context, std::span<Value> args) {
    if (args[0].is(Type::Float)) return Value::floating(std::fabs(args[0].as_float()));
    std::int64_t value = args[0].as_int();
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return context.fail("Integer overflow: abs(" + std::to_string(value) + ")");
    }
    return Value::integer(value < 0 ? -value : value);
}

Eval sign(NativeContext& context, std::span<Value> args) {
    double value = args[0].as_number();
    if (std::isnan(value)) return context.fail("NaN has no sign");
    return Value::integer(value > 0 ? 1 : value < 0 ? -1 : 0);
}

Eval is_zero(NativeContext&, std::span<Value> args) { return Value::boolean(args[0].as_number() == 0); }
Eval is_odd(NativeContext&, std::span<Value> args) { return Value::boolean(args[0].as_int() % 2 != 0); }
Eval is_even(NativeContext&, std::span<Value> args) { return Value::boolean(args[0].as_int() % 2 == 0); }

constexpr Builtin functions[] = {
    pure("abs", abs, {number}),
    pure("sign", sign, {number}),
    pure("is_zero", is_zero, {number}),
    pure("is_odd", is_odd, {of(Type::Int)}),
    pure("is_even", is_even, {of(Type::Int)}),
};

}  // namespace

FunctionGroup arithmetic_functions() { return {"arithmetic", functions}; }

}  // namespace brivet::brivet_usage::rules
