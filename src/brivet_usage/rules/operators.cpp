// The language's operators. Integer arithmetic is checked: overflow and
// division by zero are errors. An integer meeting a float becomes a float.
// Comparing values of different types gives false (and `!=` true) rather
// than an error.

#include <algorithm>
#include <cmath>
#include <limits>

#include "brivet_usage/rules/evaluator.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage::rules {
namespace {

std::string_view symbol(BinaryOp op) {
    switch (op) {
        case BinaryOp::LogicalOr: return "||";
        case BinaryOp::BitOr: return "|";
        case BinaryOp::BitXor: return "^";
        case BinaryOp::LogicalAnd: return "&&";
        case BinaryOp::BitAnd: return "&";
        case BinaryOp::Equal: return "==";
        case BinaryOp::NotEqual: return "!=";
        case BinaryOp::In: return "in";
        case BinaryOp::NotIn: return "!in";
        case BinaryOp::Less: return "<";
        case BinaryOp::LessEqual: return "<=";
        case BinaryOp::Greater: return ">";
        case BinaryOp::GreaterEqual: return ">=";
        case BinaryOp::Coalesce: return "??";
        case BinaryOp::Range: return "..";
        case BinaryOp::RangeInclusive: return "..=";
        case BinaryOp::Add: return "+";
        case BinaryOp::Subtract: return "-";
        case BinaryOp::Multiply: return "*";
        case BinaryOp::Divide: return "/";
        case BinaryOp::Remainder: return "%";
        case BinaryOp::Power: return "**";
        case BinaryOp::ShiftLeft: return "<<";
        case BinaryOp::ShiftRight: return ">>";
    }
    return "?";
}

bool is_text(const Value& value) { return value.is(Type::String) || value.is(Type::Char); }

std::string not_defined(BinaryOp op, const Value& left, const Value& right) {
    return "Operator '" + std::string(symbol(op)) + "' is not defined for " + std::string(type_name(left)) + " and " +
           std::string(type_name(right));
}

std::string overflow(std::int64_t left, BinaryOp op, std::int64_t right) {
    return "Integer overflow: " + std::to_string(left) + " " + std::string(symbol(op)) + " " + std::to_string(right);
}

// Exponentiation by squaring with every step checked.
std::optional<std::int64_t> checked_power(std::int64_t base, std::int64_t exponent) {
    std::int64_t result = 1;
    while (exponent > 0) {
        if (exponent & 1) {
            if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
        }
        exponent >>= 1;
        if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
    }
    return result;
}

}  // namespace

Eval Evaluator::unary(UnaryOp op, Value operand, Position position) {
    switch (op) {
        case UnaryOp::Negate:
            if (operand.is(Type::Int)) {
                if (operand.as_int() == std::numeric_limits<std::int64_t>::min()) {
                    return raise(position, "Integer overflow: -(" + std::to_string(operand.as_int()) + ")");
                }
                return Value::integer(-operand.as_int());
            }
            if (operand.is(Type::Float)) return Value::floating(-operand.as_float());
            return raise(position, "Operator '-' is not defined for " + std::string(type_name(operand)));
        case UnaryOp::Plus:
            if (operand.is_number()) return operand;
            return raise(position, "Operator '+' is not defined for " + std::string(type_name(operand)));
        case UnaryOp::Not:
            if (operand.is(Type::Bool)) return Value::boolean(!operand.as_bool());
            return raise(position, "Operator '!' is not defined for " + std::string(type_name(operand)));
    }
    return Value();
}

Eval Evaluator::binary(BinaryOp op, Value left, Value right, Position position) {
    switch (op) {
        case BinaryOp::Equal:
        case BinaryOp::NotEqual: {
            std::size_t visited = 0;
            bool equal = values_equal(left, right, visited);
            if (!charge(visited)) return Eval::unwinding(Unwind::Error);
            return Value::boolean(equal == (op == BinaryOp::Equal));
        }
        case BinaryOp::Less:
        case BinaryOp::LessEqual:
        case BinaryOp::Greater:
        case BinaryOp::GreaterEqual:
            if (left.is(Type::String) && right.is(Type::String) &&
                !charge(std::min(left.size(), right.size()) / bytes_per_visit)) {
                return Eval::unwinding(Unwind::Error);
            }
            return Value::boolean(compare(op, left, right));
        case BinaryOp::In:
        case BinaryOp::NotIn: {
            Eval found = contains(right, left, position);
            if (!found) return found;
            return Value::boolean(found->as_bool() == (op == BinaryOp::In));
        }
        case BinaryOp::Coalesce: return left.is_unit() ? right : left;
        case BinaryOp::Range:
        case BinaryOp::RangeInclusive:
            if (left.is(Type::Int) && right.is(Type::Int)) {
                return Value::range(Range{left.as_int(), right.as_int(), op == BinaryOp::RangeInclusive});
            }
            return raise(position, not_defined(op, left, right));
        case BinaryOp::LogicalAnd:
        case BinaryOp::LogicalOr:
            if (left.is(Type::Bool) && right.is(Type::Bool)) {
                return Value::boolean(op == BinaryOp::LogicalAnd ? left.as_bool() && right.as_bool()
                                                                 : left.as_bool() || right.as_bool());
            }
            return raise(position, not_defined(op, left, right));
        case BinaryOp::BitAnd:
        case BinaryOp::BitOr:
        case BinaryOp::BitXor:
            if (left.is(Type::Int) && right.is(Type::Int)) {
                std::int64_t a = left.as_int(), b = right.as_int();
                return Value::integer(op == BinaryOp::BitAnd ? (a & b) : op == BinaryOp::BitOr ? (a | b) : (a ^ b));
            }
            // On booleans `&` and `|` are logic that evaluates both sides.
            if (left.is(Type::Bool) && right.is(Type::Bool)) {
                bool a = left.as_bool(), b = right.as_bool();
                return Value::boolean(op == BinaryOp::BitAnd ? (a && b) : op == BinaryOp::BitOr ? (a || b) : (a != b));
            }
            return raise(position, not_defined(op, left, right));
        case BinaryOp::ShiftLeft:
        case BinaryOp::ShiftRight: {
            if (!left.is(Type::Int) || !right.is(Type::Int)) return raise(position, not_defined(op, left, right));
            std::int64_t amount = right.as_int();
            bool to_left = op == BinaryOp::ShiftLeft;
            // A negative amount shifts the other way.
            if (amount < 0) {
                if (amount == std::numeric_limits<std::int64_t>::min())
                    return raise(position, overflow(left.as_int(), op, amount));
                amount = -amount;
                to_left = !to_left;
            }
            if (amount >= 64) {
                return raise(position, "Shift by too many bits: " + std::to_string(left.as_int()) + " " +
                                           std::string(symbol(op)) + " " + std::to_string(right.as_int()));
            }
            auto bits = static_cast<std::uint64_t>(left.as_int());
            if (to_left) return Value::integer(static_cast<std::int64_t>(bits << amount));
            return Value::integer(left.as_int() >> amount);
        }
        case BinaryOp::Add: {
            if (left.is_number() && right.is_number()) return arithmetic(op, left, right, position);
            if (left.is(Type::Array) && right.is(Type::Array)) {
                if (left.size() + right.size() > engine_.limits.max_array_size) {
                    return raise_limit(position, "Array too large: more than " +
                                                     std::to_string(engine_.limits.max_array_size) + " elements");
                }
                if (!charge(left.size() + right.size())) return Eval::unwinding(Unwind::Error);
                Array joined = left.as_array();
                joined.insert(joined.end(), right.as_array().begin(), right.as_array().end());
                return Value::array(std::move(joined));
            }
            if (left.is(Type::Map) && right.is(Type::Map)) {
                if (!charge(left.size() + right.size())) return Eval::unwinding(Unwind::Error);
                Value merged = std::move(left);
                Map& entries = merged.map_mut();
                for (const auto& [key, value] : right.as_map()) entries.set(key, value);
                if (!check_size(merged, position)) return Eval::unwinding(Unwind::Error);
                return merged;
            }
            // A string joins only with a string or a character, and `()` adds
            // nothing to it; any other value must be made text first
            // (`to_string`, interpolation), as the language has it.
            if (left.is(Type::String) && right.is_unit()) return left;
            if (left.is_unit() && right.is(Type::String)) return right;
            if (!is_text(left) || !is_text(right)) return raise(position, not_defined(op, left, right));
            std::string text = display_text(left);
            std::string more = display_text(right);
            if (text.size() + more.size() > engine_.limits.max_string_size) {
                return raise_limit(position, "String too large: more than " +
                                                 std::to_string(engine_.limits.max_string_size) + " bytes");
            }
            text += more;
            Value joined = Value::string(std::move(text));
            if (!check_size(joined, position)) return Eval::unwinding(Unwind::Error);
            return joined;
        }
        case BinaryOp::Subtract:
        case BinaryOp::Multiply:
        case BinaryOp::Divide:
        case BinaryOp::Remainder:
        case BinaryOp::Power:
            if (left.is_number() && right.is_number()) return arithmetic(op, left, right, position);
            return raise(position, not_defined(op, left, right));
    }
    return Value();
}

Eval Evaluator::arithmetic(BinaryOp op, const Value& left, const Value& right, Position position) {
    if (left.is(Type::Int) && right.is(Type::Int)) {
        std::int64_t a = left.as_int(), b = right.as_int(), result = 0;
        switch (op) {
            case BinaryOp::Add:
                if (__builtin_add_overflow(a, b, &result)) return raise(position, overflow(a, op, b));
                return Value::integer(result);
            case BinaryOp::Subtract:
                if (__builtin_sub_overflow(a, b, &result)) return raise(position, overflow(a, op, b));
                return Value::integer(result);
            case BinaryOp::Multiply:
                if (__builtin_mul_overflow(a, b, &result)) return raise(position, overflow(a, op, b));
                return Value::integer(result);
            case BinaryOp::Divide:
            case BinaryOp::Remainder:
                if (b == 0) {
                    return raise(position,
                                 "Division by zero: " + std::to_string(a) + " " + std::string(symbol(op)) + " 0");
                }
                if (a == std::numeric_limits<std::int64_t>::min() && b == -1)
                    return raise(position, overflow(a, op, b));
                return Value::integer(op == BinaryOp::Divide ? a / b : a % b);
            case BinaryOp::Power: {
                if (b < 0)
                    return raise(position, "Integer raised to a negative power: " + std::to_string(a) + " ** " +
                                               std::to_string(b));
                auto power = checked_power(a, b);
                if (!power) return raise(position, overflow(a, op, b));
                return Value::integer(*power);
            }
            default: break;
        }
    }
    double a = left.as_number(), b = right.as_number();
    switch (op) {
        case BinaryOp::Add: return Value::floating(a + b);
        case BinaryOp::Subtract: return Value::floating(a - b);
        case BinaryOp::Multiply: return Value::floating(a * b);
        case BinaryOp::Divide: return Value::floating(a / b);
        case BinaryOp::Remainder: return Value::floating(std::fmod(a, b));
        case BinaryOp::Power: return Value::floating(std::pow(a, b));
        default: break;
    }
    return raise(position, not_defined(op, left, right));
}

bool Evaluator::compare(BinaryOp op, const Value& left, const Value& right) {
    auto decide = [op](auto a, auto b) {
        switch (op) {
            case BinaryOp::Less: return a < b;
            case BinaryOp::LessEqual: return a <= b;
            case BinaryOp::Greater: return a > b;
            default: return a >= b;
        }
    };
    if (left.is(Type::Int) && right.is(Type::Int)) return decide(left.as_int(), right.as_int());
    if (left.is_number() && right.is_number()) return decide(left.as_number(), right.as_number());
    if (left.type() != right.type()) return false;
    switch (left.type()) {
        case Type::String: return decide(left.as_string().compare(right.as_string()), 0);
        case Type::Char: return decide(left.as_char(), right.as_char());
        case Type::Bool: return decide(left.as_bool(), right.as_bool());
        default: return false;
    }
}

Eval Evaluator::contains(const Value& container, const Value& item, Position position) {
    switch (container.type()) {
        case Type::Array: {
            std::size_t visited = 0;
            bool found = false;
            for (const auto& element : container.as_array()) {
                if (values_equal(element, item, visited)) {
                    found = true;
                    break;
                }
            }
            if (!charge(visited)) return Eval::unwinding(Unwind::Error);
            return Value::boolean(found);
        }
        case Type::Map:
            if (item.is(Type::String)) return Value::boolean(container.as_map().contains(item.as_string()));
            if (item.is(Type::Char)) {
                std::string key;
                utf8::append(key, item.as_char());
                return Value::boolean(container.as_map().contains(key));
            }
            return raise(position, "A map property name must be a string, found " + std::string(type_name(item)));
        case Type::String:
            if (!charge(container.size() / bytes_per_visit)) return Eval::unwinding(Unwind::Error);
            if (item.is(Type::String))
                return Value::boolean(container.as_string().find(item.as_string()) != std::string::npos);
            if (item.is(Type::Char)) {
                std::string needle;
                utf8::append(needle, item.as_char());
                return Value::boolean(container.as_string().find(needle) != std::string::npos);
            }
            return raise(position,
                         "Only a string or a character can be found in a string, not " + std::string(type_name(item)));
        case Type::Range: return Value::boolean(item.is(Type::Int) && container.as_range().contains(item.as_int()));
        default: break;
    }
    return raise(position, "Operator 'in' needs an array, a map, a string or a range on its right, found " +
                               std::string(type_name(container)));
}

bool Evaluator::add_in_place(Value& target, Value addition, Position position, bool& handled) {
    handled = false;
    const Limits& limits = engine_.limits;
    // Anything else added to a string takes the operator's way, which
    // refuses it (or, for `()`, keeps the string as it is).
    if (target.is(Type::String) && is_text(addition)) {
        std::string more = display_text(addition);
        if (target.size() + more.size() > limits.max_string_size) {
            raise_limit(position, "String too large: more than " + std::to_string(limits.max_string_size) + " bytes");
            return false;
        }
        if (target.is_shared() && !charge(target.size() / bytes_per_visit)) return false;
        if (!charge(more.size() / bytes_per_visit)) return false;
        target.string_mut() += more;
        handled = true;
        return true;
    }
    if (target.is(Type::Array)) {
        std::size_t added = addition.is(Type::Array) ? addition.size() : 1;
        if (target.size() + added > limits.max_array_size) {
            raise_limit(position, "Array too large: more than " + std::to_string(limits.max_array_size) + " elements");
            return false;
        }
        if (target.is_shared() && !charge(target.size())) return false;
        Array& items = target.array_mut();
        if (addition.is(Type::Array)) {
            if (!charge(added)) return false;
            items.insert(items.end(), addition.as_array().begin(), addition.as_array().end());
        } else {
            items.push_back(std::move(addition));
        }
        handled = true;
        return true;
    }
    if (target.is(Type::Map) && addition.is(Type::Map)) {
        if ((target.is_shared() && !charge(target.size())) || !charge(addition.size())) return false;
        Map& entries = target.map_mut();
        for (const auto& [key, value] : addition.as_map()) entries.set(key, value);
        handled = true;
        return check_size(target, position);
    }
    return true;
}

}  // namespace brivet::brivet_usage::rules
