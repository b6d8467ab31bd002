#include "brivet_usage/rules/evaluator.hpp"

#include <algorithm>

namespace brivet::brivet_usage::rules {
namespace {

// Work done inside one operation (comparing, copying or printing large values)
// is charged as one operation per this many values visited.
constexpr std::size_t visits_per_operation = 32;

// A thrown value is shown in the error; a huge one is cut.
constexpr std::size_t max_thrown_text = 1000;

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
                raise_limit(position,
                            "String too large: more than " + std::to_string(limits.max_string_size) + " bytes");
                return false;
            }
            return charge(value.size() / bytes_per_visit);
        case Type::Array:
            if (value.size() > limits.max_array_size) {
                raise_limit(position,
                            "Array too large: more than " + std::to_string(limits.max_array_size) + " elements");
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
    if (place.constant)
        return raise(statement.target->position, "Cannot modify constant '" + std::string(place.name) + "'");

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
        return raise(expr.position,
                     node.global ? "Global constant not found: " + node.name : "Variable not found: " + node.name);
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

// Constant cases are tried first, then integer ranges, then the default: a
// constant case wins over a range that also holds the value. Cases match by
// type as well as value, so 1 does not match 1.0.
Eval Evaluator::eval_node(const SwitchExpr& node, const Expr&) {
    Eval subject = eval(*node.subject);
    if (!subject) return subject;
    const Value& value = *subject;
    auto matches = [&](const SwitchCase& arm, int pass) {
        if (pass == 2) return arm.patterns.empty();
        for (const auto& pattern : arm.patterns) {
            if (pattern.range.has_value() != (pass == 1)) continue;
            if (pattern.range) {
                if (value.is(Type::Int) && pattern.range->contains(value.as_int())) return true;
            } else {
                std::size_t visited = 0;
                if (value.type() == pattern.value.type() && values_equal(value, pattern.value, visited)) return true;
            }
        }
        return false;
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& arm : node.cases) {
            if (!matches(arm, pass)) continue;
            if (arm.guard) {
                bool allowed = false;
                if (!condition(*arm.guard, allowed)) return Eval::unwinding(Unwind::Error);
                if (!allowed) continue;
            }
            return eval(*arm.body);
        }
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

}  // namespace brivet::brivet_usage::rules
