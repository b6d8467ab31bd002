// Places: the variables, properties and elements that assignments and
// changing methods write to.

#include <algorithm>

#include "brivet_usage/rules/evaluator.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage::rules {
namespace {

// Byte offset and length of the character at a (possibly negative) index.
std::optional<std::pair<std::size_t, std::size_t>> character_at(const std::string& text, std::int64_t index) {
    auto position = element_index(index, character_count(text));
    if (!position) return std::nullopt;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < *position; ++i) next_character(text, offset);
    std::size_t start = offset;
    next_character(text, offset);
    return std::pair{start, offset - start};
}

}  // namespace

// ---- places -----------------------------------------------------------------------------

bool Evaluator::is_place(const Expr& expr) {
    const Expr* current = &expr;
    while (true) {
        if (const auto* variable = std::get_if<VariableExpr>(&current->node)) return !variable->global;
        if (std::holds_alternative<ThisExpr>(current->node)) return true;
        if (const auto* property = std::get_if<PropertyExpr>(&current->node); property && !property->optional) {
            current = property->object.get();
        } else if (const auto* index = std::get_if<IndexExpr>(&current->node); index && !index->optional) {
            current = index->object.get();
        } else {
            return false;
        }
    }
}

bool Evaluator::resolve_place(const Expr& expr, Place& place) {
    if (const auto* variable = std::get_if<VariableExpr>(&expr.node)) {
        Variable* found = find_variable(variable->name);
        if (!found) {
            raise(expr.position, "Variable not found: " + variable->name);
            return false;
        }
        place.variable = found;
        place.constant = found->constant;
        place.name = found->name;
        return true;
    }
    if (std::holds_alternative<ThisExpr>(expr.node)) {
        if (!self_) {
            raise(expr.position, "'this' is not bound: the function was not called as a method");
            return false;
        }
        place.root = self_;
        place.name = "this";
        return true;
    }
    if (const auto* property = std::get_if<PropertyExpr>(&expr.node)) {
        if (!resolve_place(*property->object, place)) return false;
        place.steps.push_back(PathStep{true, property->name, Value(), expr.position});
        return true;
    }
    const auto& index = std::get<IndexExpr>(expr.node);
    if (!resolve_place(*index.object, place)) return false;
    Eval key = eval(*index.index);
    if (!key) return false;
    place.steps.push_back(PathStep{false, {}, key.take(), expr.position});
    return true;
}

Value& Evaluator::root_slot(Place& place) { return place.variable ? place.variable->slot() : *place.root; }

Eval Evaluator::read_place(Place& place) {
    Value current = root_slot(place);
    for (const auto& step : place.steps) {
        Eval next = step.is_property ? read_property(current, step.property, step.position)
                                     : read_index(current, step.index, step.position);
        if (!next) return next;
        current = next.take();
    }
    return current;
}

Eval Evaluator::last_step_read(const Value& container, const PathStep& step) {
    return step.is_property ? read_property(container, step.property, step.position)
                            : read_index(container, step.index, step.position);
}

Value* Evaluator::walk_for_write(Place& place, std::size_t count) {
    Value* current = &root_slot(place);
    for (std::size_t i = 0; i < count; ++i) {
        const PathStep& step = place.steps[i];
        if (current->is(Type::Map) && (step.is_property || step.index.is(Type::String))) {
            std::string_view key = step.is_property ? step.property : std::string_view(step.index.as_string());
            if (current->is_shared() && !charge(current->size())) return nullptr;
            Value* next = current->map_mut().find(key);
            if (!next) {
                raise(step.position, "Property '" + std::string(key) + "' does not exist, so nothing in it can be set");
                return nullptr;
            }
            current = next;
        } else if (current->is(Type::Array) && !step.is_property && step.index.is(Type::Int)) {
            auto index = element_index(step.index.as_int(), current->size());
            if (!index) {
                raise(step.position, "Array index " + std::to_string(step.index.as_int()) + " is out of bounds for " +
                                         std::to_string(current->size()) + " elements");
                return nullptr;
            }
            if (current->is_shared() && !charge(current->size())) return nullptr;
            current = &current->array_mut()[*index];
        } else {
            raise(step.position, "Cannot change a part of a value of type " + std::string(type_name(*current)));
            return nullptr;
        }
    }
    return current;
}

bool Evaluator::write_step(Value& container, const PathStep& step, Value value) {
    if (container.is(Type::Map) && (step.is_property || step.index.is(Type::String))) {
        std::string_view key = step.is_property ? step.property : std::string_view(step.index.as_string());
        if (container.is_shared() && !charge(container.size())) return false;
        container.map_mut().set(key, std::move(value));
        return check_size(container, step.position);
    }
    if (container.is(Type::Array) && !step.is_property && step.index.is(Type::Int)) {
        auto index = element_index(step.index.as_int(), container.size());
        if (!index) {
            raise(step.position, "Array index " + std::to_string(step.index.as_int()) + " is out of bounds for " +
                                     std::to_string(container.size()) + " elements");
            return false;
        }
        if (container.is_shared() && !charge(container.size())) return false;
        container.array_mut()[*index] = std::move(value);
        return true;
    }
    if (container.is(Type::String) && !step.is_property && step.index.is(Type::Int)) {
        // Finding a character means counting the characters before it.
        if (!charge(container.size() / bytes_per_visit)) return false;
        if (!value.is(Type::Char)) {
            raise(step.position,
                  "Only a character can replace a character of a string, found " + std::string(type_name(value)));
            return false;
        }
        auto span = character_at(container.as_string(), step.index.as_int());
        if (!span) {
            raise(step.position, "String index " + std::to_string(step.index.as_int()) + " is out of bounds");
            return false;
        }
        std::string replacement;
        utf8::append(replacement, value.as_char());
        container.string_mut().replace(span->first, span->second, replacement);
        return check_size(container, step.position);
    }
    raise(step.position, "Cannot set a property or element of a value of type " + std::string(type_name(container)));
    return false;
}

Eval Evaluator::read_property(const Value& object, std::string_view name, Position position) {
    if (object.is(Type::Map)) {
        const Value* found = object.as_map().find(name);
        return found ? *found : Value();
    }
    if (object.is(Type::FnPtr)) {
        if (name == "name") return Value::string(object.as_fn().name);
        if (name == "is_anonymous") return Value::boolean(object.as_fn().closure != nullptr);
    }
    if (const Builtin* getter = engine_.find_property(name, object)) {
        Value args[1] = {object};
        return call_builtin(*getter, args, position);
    }
    return raise(position, "Property '" + std::string(name) + "' not found for " + std::string(type_name(object)));
}

Eval Evaluator::read_index(const Value& object, const Value& index, Position position) {
    switch (object.type()) {
        case Type::Array: {
            if (!index.is(Type::Int)) {
                return raise(position, "An array index must be an integer, found " + std::string(type_name(index)));
            }
            auto found = element_index(index.as_int(), object.size());
            if (!found) {
                return raise(position, "Array index " + std::to_string(index.as_int()) + " is out of bounds for " +
                                           std::to_string(object.size()) + " elements");
            }
            return object.as_array()[*found];
        }
        case Type::Map: {
            if (!index.is(Type::String)) {
                return raise(position, "A map index must be a string, found " + std::string(type_name(index)));
            }
            const Value* found = object.as_map().find(index.as_string());
            return found ? *found : Value();
        }
        case Type::String: {
            if (!charge(object.size() / bytes_per_visit)) return Eval::unwinding(Unwind::Error);
            if (!index.is(Type::Int)) {
                return raise(position, "A string index must be an integer, found " + std::string(type_name(index)));
            }
            auto span = character_at(object.as_string(), index.as_int());
            if (!span) return raise(position, "String index " + std::to_string(index.as_int()) + " is out of bounds");
            std::size_t offset = span->first;
            return Value::character(next_character(object.as_string(), offset));
        }
        default: break;
    }
    return raise(position, "A value of type " + std::string(type_name(object)) + " cannot be indexed");
}

}  // namespace brivet::brivet_usage::rules
