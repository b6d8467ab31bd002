#pragma once

// The tree-walking evaluator behind `run`. One evaluator runs one program once.
//
// Variables live in one stack for the whole run; a function call opens a frame
// on it that hides the caller's variables. A variable a closure captures moves
// into a shared cell that the closure and the scope both use; the cells live
// until the run ends, so closures that capture each other cannot leak.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brivet_usage/rules/ast.hpp"
#include "brivet_usage/rules/builtins.hpp"
#include "brivet_usage/rules/engine.hpp"
#include "brivet_usage/rules/outcome.hpp"

namespace brivet::brivet_usage::rules {

class Evaluator final : public NativeContext {
public:
    Evaluator(const Engine& engine, const Program& program);

    EngineResult<Value> run(std::vector<Constant>& constants);

    Eval fail(std::string message) override;
    Eval fail_limit(std::string message) override;
    Eval call(const Value& function, std::vector<Value> args) override;
    bool charge(std::size_t visited) override;
    const Limits& limits() const override { return engine_.limits; }

private:
    struct Variable {
        std::string_view name;
        Value value;
        Value* shared = nullptr;  // the cell, once a closure captured the variable
        bool constant = false;
        Value& slot() { return shared ? *shared : value; }
    };

    struct Failure {
        std::string message;
        Position position;
        bool catchable = true;
        std::optional<Value> thrown;  // set by `throw`
    };

    // A writable location: a variable or `this`, then properties and indexes.
    struct PathStep {
        bool is_property = false;
        std::string_view property;
        Value index;
        Position position;
    };
    struct Place {
        Variable* variable = nullptr;
        Value* root = nullptr;  // `this`
        std::vector<PathStep> steps;
        bool constant = false;
        std::string_view name;
    };

    // ---- errors and limits ---------------------------------------------------
    Eval raise(Position position, std::string message);
    Eval raise_limit(Position position, std::string message);
    bool tick(Position position);
    // The size limits, for a value just made or changed.
    bool check_size(const Value& value, Position position);
    std::string describe_failure() const;

    // ---- variables -------------------------------------------------------------
    Variable* find_variable(std::string_view name);
    Variable* find_global_constant(std::string_view name);
    bool push_variable(Variable variable, Position position);
    void truncate_variables(std::size_t count);
    Value* share(Variable& variable);

    // ---- statements and expressions -------------------------------------------
    Eval exec(const Stmt& statement);
    Eval exec_block(const Block& block);
    Eval exec_assign(const AssignStmt& statement, Position position);
    Eval eval(const Expr& expr);

    Eval eval_node(const LiteralExpr& node, const Expr& expr);
    Eval eval_node(const VariableExpr& node, const Expr& expr);
    Eval eval_node(const ThisExpr& node, const Expr& expr);
    Eval eval_node(const ArrayExpr& node, const Expr& expr);
    Eval eval_node(const MapExpr& node, const Expr& expr);
    Eval eval_node(const InterpolatedExpr& node, const Expr& expr);
    Eval eval_node(const UnaryExpr& node, const Expr& expr);
    Eval eval_node(const ChainExpr& node, const Expr& expr);
    Eval eval_node(const PropertyExpr& node, const Expr& expr);
    Eval eval_node(const IndexExpr& node, const Expr& expr);
    Eval eval_node(const CallExpr& node, const Expr& expr);
    Eval eval_node(const MethodCallExpr& node, const Expr& expr);
    Eval eval_node(const ClosureExpr& node, const Expr& expr);
    Eval eval_node(const BlockExpr& node, const Expr& expr);
    Eval eval_node(const IfExpr& node, const Expr& expr);
    Eval eval_node(const SwitchExpr& node, const Expr& expr);
    Eval eval_node(const WhileExpr& node, const Expr& expr);
    Eval eval_node(const DoExpr& node, const Expr& expr);
    Eval eval_node(const LoopExpr& node, const Expr& expr);
    Eval eval_node(const ForExpr& node, const Expr& expr);
    Eval eval_node(const TryExpr& node, const Expr& expr);

    // A loop body's outcome: keep going, stop with a value, or pass an unwinding up.
    enum class LoopStep { Next, Stop, Unwind };
    LoopStep loop_body(const Block& body, Eval& outcome);
    bool condition(const Expr& expr, bool& result);

    // ---- places (evaluator_places.cpp) -----------------------------------------
    static bool is_place(const Expr& expr);
    bool resolve_place(const Expr& expr, Place& place);
    Value& root_slot(Place& place);
    // The value `count` steps down the place, made writable; null after an error.
    Value* walk_for_write(Place& place, std::size_t count);
    Eval read_place(Place& place);
    Eval last_step_read(const Value& container, const PathStep& step);
    Eval read_property(const Value& object, std::string_view name, Position position);
    Eval read_index(const Value& object, const Value& index, Position position);
    bool write_step(Value& container, const PathStep& step, Value value);

    // ---- calls (evaluator_calls.cpp) -------------------------------------------
    const FnDef* find_function(std::string_view name, std::size_t arity) const;
    bool evaluate_args(const std::vector<ExprPtr>& exprs, std::vector<Value>& args);
    Eval call_script(const FnDef& function, std::vector<Value> args, Value* self,
                     const std::vector<FnPtr::Capture>* captured, Position position);
    Eval call_pointer(const Value& pointer, std::vector<Value> args, Value* self, Position position);
    Eval call_builtin(const Builtin& builtin, std::span<Value> args, Position position);
    // Calls with the object bound as `this` (script functions) or as the first
    // argument (built-ins), writing a changed object back to its place.
    Eval call_on_place(Place* place, Value object, const FnDef* function, const Value* pointer, const Builtin* builtin,
                       std::vector<Value> args, Position position);
    Eval engine_function(const CallExpr& node, std::vector<Value>& args, Position position, bool& handled);
    Eval make_pointer(const Value& name, Position position);
    Eval curry(const FnPtr& pointer, std::vector<Value> args);

    // ---- operators (operators.cpp) ---------------------------------------------
    Eval unary(UnaryOp op, Value operand, Position position);
    Eval binary(BinaryOp op, Value left, Value right, Position position);
    Eval arithmetic(BinaryOp op, const Value& left, const Value& right, Position position);
    Eval contains(const Value& container, const Value& item, Position position);
    bool compare(BinaryOp op, const Value& left, const Value& right);
    bool add_in_place(Value& target, Value addition, Position position, bool& handled);

    const Engine& engine_;
    const Program& program_;

    std::deque<Variable> variables_;
    std::deque<Value> cells_;
    std::size_t frame_base_ = 0;
    std::size_t global_end_ = 0;  // variables of the top level end here while a function runs
    Value* self_ = nullptr;       // `this` of the running function
    std::size_t call_depth_ = 0;
    std::vector<Value> caught_;  // values of the enclosing `catch` blocks, for `throw;`

    std::uint64_t operations_ = 0;
    std::size_t work_ = 0;
    Position position_;  // of the built-in being called, for its errors

    Value pending_;  // what `break` or `return` carries
    Failure failure_;
};

}  // namespace brivet::brivet_usage::rules
