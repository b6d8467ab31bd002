// Calls of script functions, closures, function pointers and built-ins.

#include <algorithm>

#include "brivet_usage/rules/evaluator.hpp"

namespace brivet::brivet_usage::rules {
namespace {

bool is_function_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

}  // namespace

Eval Evaluator::eval_node(const CallExpr& node, const Expr& expr) {
    Position position = expr.position;
    std::vector<Value> args;
    if (!evaluate_args(node.args, args)) return Eval::unwinding(Unwind::Error);

    bool handled = false;
    Eval special = engine_function(node, args, position, handled);
    if (handled) return special;

    if (const FnDef* function = find_function(node.name, args.size())) {
        return call_script(*function, std::move(args), nullptr, nullptr, position);
    }
    if (Variable* variable = find_variable(node.name); variable && variable->slot().is(Type::FnPtr)) {
        Value pointer = variable->slot();
        return call_pointer(pointer, std::move(args), nullptr, position);
    }
    const Builtin* builtin = engine_.find_function(node.name, args);
    if (!builtin) return raise(position, "Function not found: " + node.name + " " + describe_types(args));
    // `push(list, x)` changes `list` as `list.push(x)` would.
    if (builtin->mutates) {
        if (const auto* first = std::get_if<VariableExpr>(&node.args[0]->node); first && !first->global) {
            Variable* target = find_variable(first->name);
            if (target && !target->constant) {
                target->slot() = Value();  // let args[0] own the value, so it changes without a copy
                Eval result = call_builtin(*builtin, args, position);
                target->slot() = std::move(args[0]);
                return result;
            }
        }
    }
    return call_builtin(*builtin, args, position);
}

Eval Evaluator::eval_node(const MethodCallExpr& node, const Expr& expr) {
    Position position = expr.position;
    Place place;
    bool has_place = !node.optional && is_place(*node.object);
    Value object;
    if (has_place) {
        if (!resolve_place(*node.object, place)) return Eval::unwinding(Unwind::Error);
        Eval read = read_place(place);
        if (!read) return read;
        object = read.take();
    } else {
        Eval read = eval(*node.object);
        if (!read) return read;
        object = read.take();
    }
    if (node.optional && object.is_unit()) return Value();
    std::vector<Value> args;
    if (!evaluate_args(node.args, args)) return Eval::unwinding(Unwind::Error);
    Place* target = has_place ? &place : nullptr;

    if (object.is(Type::FnPtr) && node.name == "call") return call_pointer(object, std::move(args), nullptr, position);
    if (object.is(Type::FnPtr) && node.name == "curry") return curry(object.as_fn(), std::move(args));
    if (node.name == "type_of" && args.empty()) return Value::string(std::string(type_name(object)));
    if (const FnDef* function = find_function(node.name, args.size())) {
        return call_on_place(target, std::move(object), function, nullptr, nullptr, std::move(args), position);
    }
    if (object.is(Type::Map)) {
        // A map's function-pointer property is its method, with the map as `this`.
        if (const Value* member = object.as_map().find(node.name); member && member->is(Type::FnPtr)) {
            Value pointer = *member;
            return call_on_place(target, std::move(object), nullptr, &pointer, nullptr, std::move(args), position);
        }
    }
    args.insert(args.begin(), object);
    const Builtin* builtin = engine_.find_function(node.name, args);
    if (!builtin) return raise(position, "Function not found: " + node.name + " " + describe_types(args));
    if (!builtin->mutates) return call_builtin(*builtin, args, position);
    args[0] = Value();
    return call_on_place(target, std::move(object), nullptr, nullptr, builtin, std::move(args), position);
}

Eval Evaluator::eval_node(const ClosureExpr& node, const Expr&) {
    const FnDef& function = *node.function;
    FnPtr pointer;
    pointer.name = function.name;
    pointer.closure = &function;
    pointer.captured.reserve(function.captures.size());
    for (const auto& name : function.captures) {
        Variable* variable = find_variable(name);
        if (!variable) {
            pointer.captured.push_back({});
            continue;
        }
        pointer.captured.push_back({share(*variable), variable->constant});
    }
    return Value::function(std::move(pointer));
}

// ---- calls ------------------------------------------------------------------------------------

const FnDef* Evaluator::find_function(std::string_view name, std::size_t arity) const {
    for (const auto& function : program_.functions) {
        if (function->name == name && function->params.size() == arity) return function.get();
    }
    return nullptr;
}

bool Evaluator::evaluate_args(const std::vector<ExprPtr>& exprs, std::vector<Value>& args) {
    args.reserve(exprs.size() + 1);
    for (const auto& expr : exprs) {
        Eval value = eval(*expr);
        if (!value) return false;
        args.push_back(value.take());
    }
    return true;
}

Eval Evaluator::call_script(const FnDef& function, std::vector<Value> args, Value* self,
                            const std::vector<FnPtr::Capture>* captured, Position position) {
    if (call_depth_ >= engine_.limits.max_call_levels) {
        return raise_limit(position, "Stack overflow: functions called more than " +
                                         std::to_string(engine_.limits.max_call_levels) + " deep");
    }
    if (args.size() != function.params.size()) {
        return raise(position, "Function '" + function.name + "' takes " + std::to_string(function.params.size()) +
                                   " arguments, but " + std::to_string(args.size()) + " were given");
    }
    std::size_t mark = variables_.size();
    std::size_t saved_base = frame_base_;
    Value* saved_self = self_;
    if (call_depth_ == 0) global_end_ = mark;
    frame_base_ = mark;
    self_ = self;
    ++call_depth_;
    Eval result = [&]() -> Eval {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!push_variable(Variable{function.params[i], std::move(args[i])}, position)) {
                return Eval::unwinding(Unwind::Error);
            }
        }
        if (captured) {
            for (std::size_t i = 0; i < captured->size(); ++i) {
                const auto& capture = (*captured)[i];
                if (!capture.cell) continue;
                if (!push_variable(Variable{function.captures[i], Value(), capture.cell, capture.constant}, position)) {
                    return Eval::unwinding(Unwind::Error);
                }
            }
        }
        return exec_block(function.body);
    }();
    --call_depth_;
    truncate_variables(mark);
    frame_base_ = saved_base;
    self_ = saved_self;
    if (!result && result.unwind() == Unwind::Return) {
        Value value = std::move(pending_);
        pending_ = Value();
        return value;
    }
    return result;
}

Eval Evaluator::call_pointer(const Value& pointer, std::vector<Value> args, Value* self, Position position) {
    Value keep = pointer;  // the call may replace the variable the pointer came from
    const FnPtr& function = keep.as_fn();
    std::vector<Value> full;
    full.reserve(function.curried.size() + args.size());
    full.insert(full.end(), function.curried.begin(), function.curried.end());
    for (auto& arg : args) full.push_back(std::move(arg));
    if (function.closure) return call_script(*function.closure, std::move(full), self, &function.captured, position);
    if (const FnDef* named = find_function(function.name, full.size())) {
        return call_script(*named, std::move(full), self, nullptr, position);
    }
    if (const Builtin* builtin = engine_.find_function(function.name, full))
        return call_builtin(*builtin, full, position);
    return raise(position, "Function not found: " + function.name + " " + describe_types(full));
}

Eval Evaluator::call(const Value& function, std::vector<Value> args) {
    Position saved = position_;
    Value pointer = function;
    if (pointer.is(Type::String)) {
        Eval made = make_pointer(pointer, position_);
        if (!made) return made;
        pointer = made.take();
    }
    if (!pointer.is(Type::FnPtr)) return fail("Expecting a function, found " + std::string(type_name(pointer)));
    const FnPtr& target = pointer.as_fn();
    std::size_t wanted = args.size();
    if (target.closure) {
        std::size_t takes = target.closure->params.size();
        takes -= std::min(takes, target.curried.size());
        wanted = std::min(wanted, takes);
    } else {
        // The most arguments a function of that name takes, script functions first.
        auto takes = [&](std::size_t count) {
            if (find_function(target.name, target.curried.size() + count)) return true;
            std::vector<Value> probe(target.curried);
            probe.insert(probe.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(count));
            return engine_.find_function(target.name, probe) != nullptr;
        };
        std::size_t count = args.size();
        while (count > 0 && !takes(count)) --count;
        if (takes(count)) wanted = count;
    }
    args.resize(wanted);
    Eval result = call_pointer(pointer, std::move(args), nullptr, position_);
    position_ = saved;
    return result;
}

Eval Evaluator::call_builtin(const Builtin& builtin, std::span<Value> args, Position position) {
    Position saved = position_;
    position_ = position;
    if (builtin.mutates && args[0].is_shared() && !charge(args[0].size())) return Eval::unwinding(Unwind::Error);
    Eval result = builtin.fn(*this, args);
    position_ = saved;
    if (!result) return result;
    if (!check_size(*result, position)) return Eval::unwinding(Unwind::Error);
    if (builtin.mutates && !check_size(args[0], position)) return Eval::unwinding(Unwind::Error);
    return result;
}

Eval Evaluator::call_on_place(Place* place, Value object, const FnDef* function, const Value* pointer,
                              const Builtin* builtin, std::vector<Value> args, Position position) {
    if (builtin && place && place->constant) {
        return raise(position, "Cannot modify constant '" + std::string(place->name) + "': '" +
                                   std::string(builtin->name) + "' changes its object");
    }
    // Only an existing slot can take a changed object back; anything else is
    // a temporary value and its changes are dropped.
    Value* slot = nullptr;
    if (place && !place->constant) {
        if (place->steps.empty()) {
            slot = &root_slot(*place);
        } else {
            Value* container = walk_for_write(*place, place->steps.size() - 1);
            if (!container) return Eval::unwinding(Unwind::Error);
            const PathStep& last = place->steps.back();
            if (container->is(Type::Map) && (last.is_property || last.index.is(Type::String))) {
                std::string_view key = last.is_property ? last.property : std::string_view(last.index.as_string());
                if (container->is_shared() && !charge(container->size())) return Eval::unwinding(Unwind::Error);
                slot = container->map_mut().find(key);
            } else if (container->is(Type::Array) && last.index.is(Type::Int)) {
                if (auto index = element_index(last.index.as_int(), container->size())) {
                    if (container->is_shared() && !charge(container->size())) return Eval::unwinding(Unwind::Error);
                    slot = &container->array_mut()[*index];
                }
            }
        }
    }
    Value self = std::move(object);
    if (slot) {
        // Move the object out so the call changes it without a copy.
        self = std::move(*slot);
        *slot = Value();
    }
    Eval result = Eval::unwinding(Unwind::Error);
    if (builtin) {
        args[0] = std::move(self);
        // The arguments ran after the object was read and may have changed
        // it: the built-in must still fit what is there now.
        result =
            builtin->accepts(args)
                ? call_builtin(*builtin, args, position)
                : raise(position, "Function not found: " + std::string(builtin->name) + " " + describe_types(args));
        self = std::move(args[0]);
    } else if (function) {
        result = call_script(*function, std::move(args), &self, nullptr, position);
    } else {
        result = call_pointer(*pointer, std::move(args), &self, position);
    }
    if (!slot) return result;
    // The call may have moved things around: find the slot again. A failed
    // call keeps its own error.
    std::optional<Failure> call_failure;
    if (!result) call_failure = std::move(failure_);
    bool restored = false;
    if (place->steps.empty()) {
        root_slot(*place) = std::move(self);
        restored = true;
    } else if (Value* container = walk_for_write(*place, place->steps.size() - 1)) {
        restored = write_step(*container, place->steps.back(), std::move(self));
    }
    if (call_failure) {
        failure_ = std::move(*call_failure);
        return result;
    }
    if (!restored) return Eval::unwinding(Unwind::Error);
    return result;
}

Eval Evaluator::curry(const FnPtr& pointer, std::vector<Value> args) {
    // Copying the bound arguments is work like any other copy.
    if (!charge(pointer.curried.size() + args.size())) return Eval::unwinding(Unwind::Error);
    FnPtr curried = pointer;
    for (auto& arg : args) curried.curried.push_back(std::move(arg));
    return Value::function(std::move(curried));
}

Eval Evaluator::make_pointer(const Value& name, Position position) {
    if (!name.is(Type::String)) {
        return raise(position, "Fn needs a function name, found " + std::string(type_name(name)));
    }
    if (!is_function_name(name.as_string())) {
        return raise(position, "'" + name.as_string() + "' is not a valid function name");
    }
    FnPtr pointer;
    pointer.name = name.as_string();
    return Value::function(std::move(pointer));
}

Eval Evaluator::engine_function(const CallExpr& node, std::vector<Value>& args, Position position, bool& handled) {
    handled = true;
    const std::string& name = node.name;
    if (name == "Fn") {
        if (args.size() != 1) return raise(position, "Fn takes one argument: a function name");
        return make_pointer(args[0], position);
    }
    if (name == "call" || name == "curry") {
        if (args.empty() || !args[0].is(Type::FnPtr)) {
            return raise(position, name + " needs a function pointer first, found " +
                                       (args.empty() ? std::string("nothing") : std::string(type_name(args[0]))));
        }
        Value pointer = std::move(args[0]);
        args.erase(args.begin());
        if (name == "call") return call_pointer(pointer, std::move(args), nullptr, position);
        return curry(pointer.as_fn(), std::move(args));
    }
    if (name == "type_of" && args.size() == 1) return Value::string(std::string(type_name(args[0])));
    if (name == "is_def_var" && args.size() == 1 && args[0].is(Type::String)) {
        return Value::boolean(find_variable(args[0].as_string()) != nullptr);
    }
    if (name == "is_def_fn" && !args.empty() && args.size() <= 2 && args[0].is(Type::String)) {
        if (args.size() == 2) {
            if (!args[1].is(Type::Int)) return raise(position, "is_def_fn needs a number of parameters");
            std::int64_t arity = args[1].as_int();
            return Value::boolean(arity >= 0 && find_function(args[0].as_string(), static_cast<std::size_t>(arity)));
        }
        bool any = std::any_of(program_.functions.begin(), program_.functions.end(),
                               [&](const auto& function) { return function->name == args[0].as_string(); });
        return Value::boolean(any);
    }
    handled = false;
    return Value();
}

}  // namespace brivet::brivet_usage::rules
