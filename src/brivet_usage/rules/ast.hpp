#pragma once

// The syntax tree of a compiled script. A chain of operators of one precedence
// level (`a + b - c`, `x || y || z`) is one node holding all its operands, and an
// if/else-if chain is one node holding all its branches, so long chains cost no
// nesting depth and evaluate without deep recursion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brivet_usage/rules/position.hpp"
#include "brivet_usage/rules/value.hpp"

namespace brivet::brivet_usage::rules {

struct Expr;
struct Stmt;
struct FnDef;
using ExprPtr = std::unique_ptr<Expr>;

enum class BinaryOp : std::uint8_t {
    LogicalOr,
    BitOr,
    BitXor,
    LogicalAnd,
    BitAnd,
    Equal,
    NotEqual,
    In,
    NotIn,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Coalesce,
    Range,
    RangeInclusive,
    Add,
    Subtract,
    Multiply,
    Divide,
    Remainder,
    Power,
    ShiftLeft,
    ShiftRight,
};

enum class UnaryOp : std::uint8_t { Negate, Plus, Not };

struct Block {
    std::vector<Stmt> statements;
    Position position;
};

struct LiteralExpr {
    Value value;
};
struct VariableExpr {
    std::string name;
    bool global = false;  // `global::NAME`: a constant of the script's top level
};
struct ThisExpr {};
struct ArrayExpr {
    std::vector<ExprPtr> items;
};
struct MapExpr {
    std::vector<std::pair<std::string, ExprPtr>> entries;
};
// `text${...}text${...}text`: texts.size() == parts.size() + 1.
struct InterpolatedExpr {
    std::vector<std::string> texts;
    std::vector<Block> parts;
};
struct UnaryExpr {
    UnaryOp op;
    ExprPtr operand;
};
struct ChainLink {
    BinaryOp op;
    Position position;
    ExprPtr operand;
};
struct ChainExpr {
    ExprPtr first;
    std::vector<ChainLink> rest;
    bool right_associative = false;  // `**`: folded from the right
};
struct PropertyExpr {
    ExprPtr object;
    std::string name;
    bool optional = false;  // `?.`
};
struct IndexExpr {
    ExprPtr object;
    ExprPtr index;
    bool optional = false;  // `?[`
};
struct CallExpr {
    std::string name;
    std::vector<ExprPtr> args;
};
struct MethodCallExpr {
    ExprPtr object;
    std::string name;
    std::vector<ExprPtr> args;
    bool optional = false;
};
struct ClosureExpr {
    std::unique_ptr<FnDef> function;
};
struct BlockExpr {
    Block block;
};
struct IfBranch {
    ExprPtr condition;
    Block body;
};
struct IfExpr {
    std::vector<IfBranch> branches;
    std::optional<Block> otherwise;
};
// A switch case pattern: one constant, or an integer range.
struct SwitchPattern {
    Value value;
    std::optional<Range> range;
};
struct SwitchCase {
    std::vector<SwitchPattern> patterns;  // empty for the default case `_`
    ExprPtr guard;                        // `if ...`, or null
    ExprPtr body;
};
struct SwitchExpr {
    ExprPtr subject;
    std::vector<SwitchCase> cases;
};
struct WhileExpr {
    ExprPtr condition;
    Block body;
};
struct DoExpr {
    Block body;
    ExprPtr condition;
    bool until = false;  // `do ... until`: stops once the condition holds
};
struct LoopExpr {
    Block body;
};
struct ForExpr {
    std::string variable;
    std::string counter;  // `for (x, i) in ...`, or empty
    ExprPtr iterable;
    Block body;
};
struct TryExpr {
    Block body;
    std::string error_variable;  // `catch (e)`, or empty
    Block handler;
};

struct Expr {
    Position position;
    std::variant<LiteralExpr, VariableExpr, ThisExpr, ArrayExpr, MapExpr, InterpolatedExpr, UnaryExpr, ChainExpr,
                 PropertyExpr, IndexExpr, CallExpr, MethodCallExpr, ClosureExpr, BlockExpr, IfExpr, SwitchExpr,
                 WhileExpr, DoExpr, LoopExpr, ForExpr, TryExpr>
        node;
};

struct LetStmt {
    std::string name;
    ExprPtr value;  // null: `let x;` holds `()`
    bool constant = false;
};
struct AssignStmt {
    ExprPtr target;
    std::optional<BinaryOp> op;  // `+=` and friends
    ExprPtr value;
};
struct ExprStmt {
    ExprPtr expr;
};
struct BreakStmt {
    ExprPtr value;  // or null
};
struct ContinueStmt {};
struct ReturnStmt {
    ExprPtr value;  // or null
};
struct ThrowStmt {
    ExprPtr value;  // or null: re-throws inside `catch`, else throws `()`
};

struct Stmt {
    Position position;
    std::variant<LetStmt, AssignStmt, ExprStmt, BreakStmt, ContinueStmt, ReturnStmt, ThrowStmt> node;
};

struct FnDef {
    std::string name;  // a closure's is generated
    std::vector<std::string> params;
    Block body;
    // Outer variables a closure uses; bound when the closure is made.
    std::vector<std::string> captures;
    Position position;
};

struct Program {
    Block main;
    std::vector<std::unique_ptr<FnDef>> functions;
};

}  // namespace brivet::brivet_usage::rules
