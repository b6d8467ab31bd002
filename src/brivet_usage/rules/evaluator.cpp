#include "brivet_usage/rules/evaluator.hpp"

#include <algorithm>

namespace brivet::brivet_usage::rules {
namespace {

// Work done inside one operation (comparing, copying or printing large values)
// is charged as one operation per this many values visited.
constexpr std::size_t visits_per_operation = 32;

// A thrown value is shown in the error; a huge one is cut.
constexpr std::size_t max_thrown_text = 1000;

bool is_function_name(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool holds_captures(const Value& value) {
    switch (value.type()) {
        case Type::FnPtr: {
            const auto& pointer = value.as_fn();
            return !pointer.captured.empty() ||
                   std::any_of(pointer.curried.begin(), pointer.curried.end(), holds_captures);
        }
        case Type::Array: return std::any_of(value.as_array().begin(), value.as_array().end(), holds_captures);
        case Type::Map:
            return std::any_of(value.as_map().begin(), value.as_map().end(),
                               [](const Map::Entry& entry) { return holds_captures(entry.second); });
        default: return false;
    }
}

// A value leaving the run must not point at the run's cells: closures in it
// lose their captured variables.
void detach(Value& value) {
    if (!holds_captures(value)) return;
    switch (value.type()) {
        case Type::FnPtr: {
            FnPtr pointer = value.as_fn();
            pointer.captured.clear();
            for (auto& item : pointer.curried) detach(item);
            value = Value::function(std::move(pointer));
            return;
        }
        case Type::Array:
            for (auto& item : value.array_mut()) detach(item);
            return;
        case Type::Map:
            for (auto& entry : value.map_mut()) detach(entry.second);
            return;
        default: return;
    }
}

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

Evaluator::Evaluator(const Engine& engine, const Program& program) : engine_(engine), program_(program) {}

EngineResult<Value> Evaluator::run(std::vector<Constant>& constants) {
    for (auto& constant : constants) {
        if (!push_variable(Variable{constant.name, constant.value, nullptr, true}, Position{})) {
            return EngineError{describe_failure()};
        }
    }
    Eval result = exec_block(program_.main);
    if (!result && result.unwind() != Unwind::Return) return EngineError{describe_failure()};
    Value value = result ? result.take() : std::move(pending_);
    detach(value);
    return value;
}

// ---- errors and limits ----------------------------------------------------------

Eval Evaluator::raise(Position position, std::string message) {
    failure_ = Failure{std::move(message), position, true, std::nullopt};
    return Eval::unwinding(Unwind::Error);
}

Eval Evaluator::raise_limit(Position position, std::string message) {
    failure_ = Failure{std::move(message), position, false, std::nullopt};
    return Eval::unwinding(Unwind::Error);
}

Eval Evaluator::fail(std::string message) { return raise(position_, std::move(message)); }
Eval Evaluator::fail_limit(std::string message) { return raise_limit(position_, std::move(message)); }

bool Evaluator::tick(Position position) {
    if (++operations_ <= engine_.limits.max_operations) return true;
    raise_limit(position, "Too many operations: the limit is " + std::to_string(engine_.limits.max_operations));
    return false;
}

bool Evaluator::charge(std::size_t visited) {
    work_ += visited;
    if (work_ < visits_per_operation) return true;
    operations_ += work_ / visits_per_operation;
    work_ %= visits_per_operation;
    if (operations_ <= engine_.limits.max_operations) return true;
    raise_limit(position_, "Too many operations: the limit is " + std::to_string(engine_.limits.max_operations));
    return false;
}

bool Evaluator::check_size(const Value& value, Position position) {
    const Limits& limits = engine_.limits;
    switch (value.type()) {
        case Type::String:
            if (value.size() > limits.max_string_size) {
                raise_limit(position, "String too large: more than " + std::to_string(limits.max_string_size) + " bytes");
                return false;
            }
            return charge(value.size() / visits_per_operation);
        case Type::Array:
            if (value.size() > limits.max_array_size) {
                raise_limit(position, "Array too large: more than " + std::to_string(limits.max_array_size) + " elements");
                return false;
            }
            return true;
        case Type::Map:
            if (value.size() > limits.max_map_size) {
                raise_limit(position,
                            "Object map too large: more than " + std::to_string(limits.max_map_size) + " properties");
                return false;
            }
            return true;
        default: return true;
    }
}

std::string Evaluator::describe_failure() const {
    if (!failure_.thrown) return at_position(failure_.message, failure_.position);
    std::string text = display_text(*failure_.thrown);
    if (character_count(text) > max_thrown_text) {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < max_thrown_text; ++i) next_character(text, offset);
        text.resize(offset);
        text += "...";
    }
    return at_position(text.empty() ? "Runtime error" : "Runtime error: " + text, failure_.position);
}

// ---- variables ------------------------------------------------------------------------

Evaluator::Variable* Evaluator::find_variable(std::string_view name) {
    for (std::size_t i = variables_.size(); i > frame_base_; --i) {
        if (variables_[i - 1].name == name) return &variables_[i - 1];
    }
    return nullptr;
}

Evaluator::Variable* Evaluator::find_global_constant(std::string_view name) {
    std::size_t end = call_depth_ == 0 ? variables_.size() : global_end_;
    for (std::size_t i = end; i > 0; --i) {
        if (variables_[i - 1].constant && variables_[i - 1].name == name) return &variables_[i - 1];
    }
    return nullptr;
}

bool Evaluator::push_variable(Variable variable, Position position) {
    if (variables_.size() >= engine_.limits.max_variables) {
        raise_limit(position, "Too many variables: more than " + std::to_string(engine_.limits.max_variables));
        return false;
    }
    variables_.push_back(std::move(variable));
    return true;
}

void Evaluator::truncate_variables(std::size_t count) {
    while (variables_.size() > count) variables_.pop_back();
}

Value* Evaluator::share(Variable& variable) {
    if (!variable.shared) {
        cells_.push_back(std::move(variable.value));
        variable.value = Value();
        variable.shared = &cells_.back();
    }
    return variable.shared;
}

// ---- statements ---------------------------------------------------------------------------

Eval Evaluator::exec(const Stmt& statement) {
    Position position = statement.position;
    if (!tick(position)) return Eval::unwinding(Unwind::Error);
    if (const auto* let = std::get_if<LetStmt>(&statement.node)) {
        Value value;
        if (let->value) {
            Eval result = eval(*let->value);
            if (!result) return result;
            value = result.take();
        }
        if (!push_variable(Variable{let->name, std::move(value), nullptr, let->constant}, position)) {
            return Eval::unwinding(Unwind::Error);
        }
        return Value();
    }
    if (const auto* assign = std::get_if<AssignStmt>(&statement.node)) return exec_assign(*assign, position);
    if (const auto* expr = std::get_if<ExprStmt>(&statement.node)) return eval(*expr->expr);
    if (std::holds_alternative<ContinueStmt>(statement.node)) return Eval::unwinding(Unwind::Continue);

    const ExprPtr* carried = nullptr;
    Unwind unwind = Unwind::Break;
    if (const auto* stop = std::get_if<BreakStmt>(&statement.node)) {
        carried = &stop->value;
    } else if (const auto* give = std::get_if<ReturnStmt>(&statement.node)) {
        carried = &give->value;
        unwind = Unwind::Return;
    } else {
        carried = &std::get<ThrowStmt>(statement.node).value;
        unwind = Unwind::Error;
    }
    Value value;
    if (*carried) {
        Eval result = eval(**carried);
        if (!result) return result;
        value = result.take();
    } else if (unwind == Unwind::Error && !caught_.empty()) {
        value = caught_.back();  // `throw;` inside `catch` throws the caught value again
    }
    if (unwind == Unwind::Error) {
        failure_ = Failure{{}, position, true, std::move(value)};
    } else {
        pending_ = std::move(value);
    }
    return Eval::unwinding(unwind);
}

Eval Evaluator::exec_block(const Block& block) {
    std::size_t mark = variables_.size();
    Value last;
    for (const auto& statement : block.statements) {
        Eval result = exec(statement);
        if (!result) {
            truncate_variables(mark);
            return result;
        }
        last = result.take();
    }
    truncate_variables(mark);
    return last;
}

Eval Evaluator::exec_assign(const AssignStmt& statement, Position position) {
    Eval value = eval(*statement.value);
    if (!value) return value;
    Place place;
    if (!resolve_place(*statement.target, place)) return Eval::unwinding(Unwind::Error);
    if (place.constant) return raise(statement.target->position, "Cannot modify constant '" + std::string(place.name) + "'");

    Value* slot = nullptr;
    Value* container = nullptr;
    if (place.steps.empty()) {
        slot = &root_slot(place);
    } else {
        container = walk_for_write(place, place.steps.size() - 1);
        if (!container) return Eval::unwinding(Unwind::Error);
        const PathStep& last = place.steps.back();
        if (!statement.op) {
            if (!write_step(*container, last, value.take())) return Eval::unwinding(Unwind::Error);
            return Value();
        }
        // A compound assignment works in place where the target is a slot of
        // its own: an existing property or an array element.
        if (container->is(Type::Map) && last.is_property) {
            if (container->is_shared() && !charge(container->size())) return Eval::unwinding(Unwind::Error);
            slot = container->map_mut().find(last.property);
        } else if (container->is(Type::Array) && last.index.is(Type::Int)) {
            auto index = element_index(last.index.as_int(), container->size());
            if (index) {
                if (container->is_shared() && !charge(container->size())) return Eval::unwinding(Unwind::Error);
                slot = &container->array_mut()[*index];
            }
        }
    }

    if (!statement.op) {
        *slot = value.take();
        return Value();
    }
    if (!slot) {
        // A missing property, a string's character or an out-of-range index:
        // read, combine, then write through the usual checks.
        Eval current = last_step_read(*container, place.steps.back());
        if (!current) return current;
        Eval combined = binary(*statement.op, current.take(), value.take(), position);
        if (!combined) return combined;
        if (!write_step(*container, place.steps.back(), combined.take())) return Eval::unwinding(Unwind::Error);
        return Value();
    }
    if (*statement.op == BinaryOp::Add) {
        bool handled = false;
        if (!add_in_place(*slot, *value, position, handled)) return Eval::unwinding(Unwind::Error);
        if (handled) return Value();
    }
    Eval combined = binary(*statement.op, *slot, value.take(), position);
    if (!combined) return combined;
    *slot = combined.take();
    return Value();
}

// ---- expressions --------------------------------------------------------------------------

Eval Evaluator::eval(const Expr& expr) {
    if (!tick(expr.position)) return Eval::unwinding(Unwind::Error);
    return std::visit([&](const auto& node) { return eval_node(node, expr); }, expr.node);
}

Eval Evaluator::eval_node(const LiteralExpr& node, const Expr&) { return node.value; }

Eval Evaluator::eval_node(const VariableExpr& node, const Expr& expr) {
    Variable* variable = node.global ? find_global_constant(node.name) : find_variable(node.name);
    if (!variable) {
        return raise(expr.position, node.global ? "Global constant not found: " + node.name : "Variable not found: " + node.name);
    }
    return variable->slot();
}

Eval Evaluator::eval_node(const ThisExpr&, const Expr& expr) {
    if (!self_) return raise(expr.position, "'this' is not bound: the function was not called as a method");
    return *self_;
}

Eval Evaluator::eval_node(const ArrayExpr& node, const Expr& expr) {
    if (node.items.size() > engine_.limits.max_array_size) {
        return raise_limit(expr.position,
                           "Array too large: more than " + std::to_string(engine_.limits.max_array_size) + " elements");
    }
    Array items;
    items.reserve(node.items.size());
    for (const auto& item : node.items) {
        Eval value = eval(*item);
        if (!value) return value;
        items.push_back(value.take());
    }
    return Value::array(std::move(items));
}

Eval Evaluator::eval_node(const MapExpr& node, const Expr& expr) {
    Map map;
    map.reserve(node.entries.size());
    for (const auto& [key, item] : node.entries) {
        Eval value = eval(*item);
        if (!value) return value;
        map.set(key, value.take());
    }
    Value result = Value::map(std::move(map));
    if (!check_size(result, expr.position)) return Eval::unwinding(Unwind::Error);
    return result;
}

Eval Evaluator::eval_node(const InterpolatedExpr& node, const Expr& expr) {
    std::string text = node.texts[0];
    for (std::size_t i = 0; i < node.parts.size(); ++i) {
        Eval part = exec_block(node.parts[i]);
        if (!part) return part;
        text += display_text(*part);
        text += node.texts[i + 1];
        if (text.size() > engine_.limits.max_string_size) break;
    }
    Value result = Value::string(std::move(text));
    if (!check_size(result, expr.position)) return Eval::unwinding(Unwind::Error);
    return result;
}

Eval Evaluator::eval_node(const UnaryExpr& node, const Expr& expr) {
    Eval operand = eval(*node.operand);
    if (!operand) return operand;
    return unary(node.op, operand.take(), expr.position);
}

Eval Evaluator::eval_node(const ChainExpr& node, const Expr&) {
    if (node.right_associative) {
        std::vector<Value> operands;
        operands.reserve(node.rest.size() + 1);
        Eval first = eval(*node.first);
        if (!first) return first;
        operands.push_back(first.take());
        for (const auto& link : node.rest) {
            Eval operand = eval(*link.operand);
            if (!operand) return operand;
            operands.push_back(operand.take());
        }
        Value folded = std::move(operands.back());
        for (std::size_t i = node.rest.size(); i-- > 0;) {
            Eval step = binary(node.rest[i].op, std::move(operands[i]), std::move(folded), node.rest[i].position);
            if (!step) return step;
            folded = step.take();
        }
        return folded;
    }

    Eval first = eval(*node.first);
    if (!first) return first;
    Value folded = first.take();
    for (const auto& link : node.rest) {
        if (link.op == BinaryOp::LogicalAnd || link.op == BinaryOp::LogicalOr) {
            const char* symbol = link.op == BinaryOp::LogicalAnd ? "'&&'" : "'||'";
            if (!folded.is(Type::Bool)) {
                return raise(link.position, std::string("Operator ") + symbol + " needs booleans, found " +
                                                std::string(type_name(folded)));
            }
            // Short-circuit: the right side runs only when it decides the result.
            if (folded.as_bool() == (link.op == BinaryOp::LogicalOr)) continue;
            Eval right = eval(*link.operand);
            if (!right) return right;
            if (!right->is(Type::Bool)) {
                return raise(link.position, std::string("Operator ") + symbol + " needs booleans, found " +
                                                std::string(type_name(*right)));
            }
            folded = right.take();
            continue;
        }
        if (link.op == BinaryOp::Coalesce) {
            if (!folded.is_unit()) continue;
            Eval right = eval(*link.operand);
            if (!right) return right;
            folded = right.take();
            continue;
        }
        Eval right = eval(*link.operand);
        if (!right) return right;
        Eval step = binary(link.op, std::move(folded), right.take(), link.position);
        if (!step) return step;
        folded = step.take();
    }
    return folded;
}

Eval Evaluator::eval_node(const PropertyExpr& node, const Expr& expr) {
    Eval object = eval(*node.object);
    if (!object) return object;
    if (node.optional && object->is_unit()) return Value();
    return read_property(*object, node.name, expr.position);
}

Eval Evaluator::eval_node(const IndexExpr& node, const Expr& expr) {
    Eval object = eval(*node.object);
    if (!object) return object;
    if (node.optional && object->is_unit()) return Value();
    Eval index = eval(*node.index);
    if (!index) return index;
    return read_index(*object, *index, expr.position);
}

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
    if (object.is(Type::FnPtr) && node.name == "curry") {
        FnPtr curried = object.as_fn();
        for (auto& arg : args) curried.curried.push_back(std::move(arg));
        return Value::function(std::move(curried));
    }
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

Eval Evaluator::eval_node(const BlockExpr& node, const Expr&) { return exec_block(node.block); }

bool Evaluator::condition(const Expr& expr, bool& result) {
    Eval value = eval(expr);
    if (!value) return false;
    if (!value->is(Type::Bool)) {
        raise(expr.position, "A condition must be a boolean, found " + std::string(type_name(*value)));
        return false;
    }
    result = value->as_bool();
    return true;
}

Eval Evaluator::eval_node(const IfExpr& node, const Expr&) {
    for (const auto& branch : node.branches) {
        bool taken = false;
        if (!condition(*branch.condition, taken)) return Eval::unwinding(Unwind::Error);
        if (taken) return exec_block(branch.body);
    }
    if (node.otherwise) return exec_block(*node.otherwise);
    return Value();
}

Eval Evaluator::eval_node(const SwitchExpr& node, const Expr&) {
    Eval subject = eval(*node.subject);
    if (!subject) return subject;
    const Value& value = *subject;
    for (const auto& arm : node.cases) {
        bool matched = arm.patterns.empty();
        for (const auto& pattern : arm.patterns) {
            if (pattern.range) {
                matched = value.is(Type::Int) && pattern.range->contains(value.as_int());
            } else {
                std::size_t visited = 0;
                matched = value.type() == pattern.value.type() && values_equal(value, pattern.value, visited);
            }
            if (matched) break;
        }
        if (!matched) continue;
        if (arm.guard) {
            bool pass = false;
            if (!condition(*arm.guard, pass)) return Eval::unwinding(Unwind::Error);
            if (!pass) continue;
        }
        return eval(*arm.body);
    }
    return Value();
}

Evaluator::LoopStep Evaluator::loop_body(const Block& body, Eval& outcome) {
    Eval result = exec_block(body);
    if (result || result.unwind() == Unwind::Continue) return LoopStep::Next;
    if (result.unwind() == Unwind::Break) {
        outcome = Eval(std::move(pending_));
        pending_ = Value();
        return LoopStep::Stop;
    }
    outcome = std::move(result);
    return LoopStep::Unwind;
}

Eval Evaluator::eval_node(const WhileExpr& node, const Expr& expr) {
    while (true) {
        if (!tick(expr.position)) return Eval::unwinding(Unwind::Error);
        bool go = false;
        if (!condition(*node.condition, go)) return Eval::unwinding(Unwind::Error);
        if (!go) return Value();
        Eval outcome{Value()};
        if (loop_body(node.body, outcome) != LoopStep::Next) return outcome;
    }
}

Eval Evaluator::eval_node(const DoExpr& node, const Expr& expr) {
    while (true) {
        if (!tick(expr.position)) return Eval::unwinding(Unwind::Error);
        Eval outcome{Value()};
        if (loop_body(node.body, outcome) != LoopStep::Next) return outcome;
        bool holds = false;
        if (!condition(*node.condition, holds)) return Eval::unwinding(Unwind::Error);
        if (holds == node.until) return Value();
    }
}

Eval Evaluator::eval_node(const LoopExpr& node, const Expr& expr) {
    while (true) {
        if (!tick(expr.position)) return Eval::unwinding(Unwind::Error);
        Eval outcome{Value()};
        if (loop_body(node.body, outcome) != LoopStep::Next) return outcome;
    }
}

Eval Evaluator::eval_node(const ForExpr& node, const Expr& expr) {
    Eval iterable = eval(*node.iterable);
    if (!iterable) return iterable;
    // Holding the sequence keeps it unchanged while the body runs, whatever
    // the body does to the variable it came from.
    Value source = iterable.take();
    if (!source.is(Type::Array) && !source.is(Type::Range) && !source.is(Type::String)) {
        return raise(node.iterable->position,
                     "A for loop needs an array, a range or a string, found " + std::string(type_name(source)));
    }
    std::size_t mark = variables_.size();
    if (!push_variable(Variable{node.variable, Value()}, expr.position)) return Eval::unwinding(Unwind::Error);
    std::size_t item_slot = variables_.size() - 1;
    std::size_t counter_slot = 0;
    if (!node.counter.empty()) {
        if (!push_variable(Variable{node.counter, Value()}, expr.position)) {
            truncate_variables(mark);
            return Eval::unwinding(Unwind::Error);
        }
        counter_slot = variables_.size() - 1;
    }

    Eval outcome{Value()};
    LoopStep step = LoopStep::Next;
    std::int64_t count = 0;
    auto iterate = [&](Value item) {
        if (!tick(expr.position)) {
            outcome = Eval::unwinding(Unwind::Error);
            return LoopStep::Unwind;
        }
        variables_[item_slot].slot() = std::move(item);
        if (!node.counter.empty()) variables_[counter_slot].slot() = Value::integer(count);
        ++count;
        return loop_body(node.body, outcome);
    };
    if (source.is(Type::Array)) {
        const Array& items = source.as_array();
        for (std::size_t i = 0; i < items.size() && step == LoopStep::Next; ++i) step = iterate(items[i]);
    } else if (source.is(Type::Range)) {
        Range range = source.as_range();
        if (range.inclusive ? range.start <= range.end : range.start < range.end) {
            std::int64_t last = range.inclusive ? range.end : range.end - 1;
            for (std::int64_t i = range.start; step == LoopStep::Next; ++i) {
                step = iterate(Value::integer(i));
                if (i == last) break;
            }
        }
    } else {
        const std::string& text = source.as_string();
        for (std::size_t offset = 0; offset < text.size() && step == LoopStep::Next;) {
            step = iterate(Value::character(next_character(text, offset)));
        }
    }
    truncate_variables(mark);
    if (step == LoopStep::Next) return Value();
    return outcome;
}

Eval Evaluator::eval_node(const TryExpr& node, const Expr& expr) {
    Eval body = exec_block(node.body);
    if (body || body.unwind() != Unwind::Error || !failure_.catchable) return body;
    // A thrown value is caught as it is; an error of the engine as its description.
    Value caught = failure_.thrown ? std::move(*failure_.thrown) : Value::string(describe_failure());
    failure_ = Failure{};
    std::size_t mark = variables_.size();
    if (!node.error_variable.empty() && !push_variable(Variable{node.error_variable, caught}, expr.position)) {
        return Eval::unwinding(Unwind::Error);
    }
    caught_.push_back(std::move(caught));
    Eval handled = exec_block(node.handler);
    caught_.pop_back();
    truncate_variables(mark);
    return handled;
}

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
        if (!value.is(Type::Char)) {
            raise(step.position, "Only a character can replace a character of a string, found " +
                                     std::string(type_name(value)));
            return false;
        }
        auto span = character_at(container.as_string(), step.index.as_int());
        if (!span) {
            raise(step.position, "String index " + std::to_string(step.index.as_int()) + " is out of bounds");
            return false;
        }
        std::string replacement;
        append_utf8(replacement, value.as_char());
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
    if (const Builtin* builtin = engine_.find_function(function.name, full)) return call_builtin(*builtin, full, position);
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
        result = call_builtin(*builtin, args, position);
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
        FnPtr curried = pointer.as_fn();
        for (auto& arg : args) curried.curried.push_back(std::move(arg));
        return Value::function(std::move(curried));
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
