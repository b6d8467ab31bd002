// Turning values into text. Joining strings with `+` and reading characters
// by index belong to the language.

#include "brivet_usage/rules/builtins.hpp"

namespace brivet::brivet_usage::rules {
namespace {

Eval to_string(NativeContext&, std::span<Value> args) { return Value::string(display_text(args[0])); }
Eval to_debug(NativeContext&, std::span<Value> args) { return Value::string(debug_text(args[0])); }

// Negative numbers are written as their 64-bit two's complement.
std::string in_radix(std::int64_t value, unsigned bits_per_digit) {
    static constexpr char digits[] = "0123456789abcdef";
    auto bits = static_cast<std::uint64_t>(value);
    if (bits == 0) return "0";
    std::string text;
    std::uint64_t mask = (1u << bits_per_digit) - 1;
    while (bits != 0) {
        text.insert(text.begin(), digits[bits & mask]);
        bits >>= bits_per_digit;
    }
    return text;
}

Eval to_hex(NativeContext&, std::span<Value> args) { return Value::string(in_radix(args[0].as_int(), 4)); }
Eval to_octal(NativeContext&, std::span<Value> args) { return Value::string(in_radix(args[0].as_int(), 3)); }
Eval to_binary(NativeContext&, std::span<Value> args) { return Value::string(in_radix(args[0].as_int(), 1)); }
Eval character_code(NativeContext&, std::span<Value> args) { return Value::integer(args[0].as_char()); }

constexpr Builtin functions[] = {
    pure("to_string", to_string, {any_type}),      pure("to_debug", to_debug, {any_type}),
    pure("to_hex", to_hex, {of(Type::Int)}),       pure("to_octal", to_octal, {of(Type::Int)}),
    pure("to_binary", to_binary, {of(Type::Int)}), pure("to_int", character_code, {of(Type::Char)}),
};

}  // namespace

FunctionGroup basic_string_functions() { return {"basic string", functions}; }

}  // namespace brivet::brivet_usage::rules
