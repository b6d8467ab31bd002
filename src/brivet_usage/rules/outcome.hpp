#pragma once

#include <cstdint>
#include <utility>

#include "brivet_usage/rules/value.hpp"

namespace brivet::brivet_usage::rules {

// Why evaluation is leaving the normal path. The details (the error, the value
// a `break` or `return` carries) wait in the evaluator.
enum class Unwind : std::uint8_t { None, Error, Break, Continue, Return };

// A value, or the unwinding that replaced it.
class Eval {
public:
    Eval(Value value) : value_(std::move(value)) {}
    static Eval unwinding(Unwind unwind) {
        Eval eval{Value()};
        eval.unwind_ = unwind;
        return eval;
    }

    explicit operator bool() const { return unwind_ == Unwind::None; }
    Unwind unwind() const { return unwind_; }

    Value& operator*() { return value_; }
    const Value& operator*() const { return value_; }
    Value* operator->() { return &value_; }
    Value take() { return std::move(value_); }

private:
    Value value_;
    Unwind unwind_ = Unwind::None;
};

}  // namespace brivet::brivet_usage::rules
