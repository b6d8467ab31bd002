/*
 * Turns a list of tokens into a script's syntax tree by recursive descent and gives up at the
 * first syntax error. Statements call down into expressions, whose blocks and closures call back
 * up into statements, while one token position moves forward through it all. On the way the parser
 * tracks nesting depth, enclosing loops, the names in sight and the closures still open, so that
 * it can enforce limits, refuse misplaced words and record captures. Guard objects restore depth
 * and names as blocks and bodies end. An empty result from a parsing step means that an error has
 * already been recorded.
 */
#include "brivet_usage/rules/parser.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

namespace brivet::brivet_usage::rules {
namespace {

// Keywords reach the parser as ordinary identifier tokens, so this table is what keeps them from
// being taken for names. A new keyword has to be added here as well as handled in the grammar;
// otherwise `name` would accept it for a variable.
constexpr std::string_view keywords[] = {
    "let",     "const", "if",       "else",  "switch", "do",     "while",  "until", "loop",
    "for",     "in",    "continue", "break", "return", "throw",  "try",    "catch", "fn",
    "private", "this",  "true",     "false", "global", "import", "export", "as",
};

// The engine's own functions: they can be called but not used as names.
constexpr std::string_view engine_functions[] = {
    "Fn", "call", "curry", "type_of", "is_def_fn", "is_def_var", "print", "debug", "eval",
};

bool is_keyword(std::string_view word) {
    return std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
}

// Consulted only when a name is being introduced. `parse_word` does not ask, so `print(x)` becomes
// a plain CallExpr, just like a call to a function that the script defines.
bool is_engine_function(std::string_view word) {
    return std::find(std::begin(engine_functions), std::end(engine_functions), word) != std::end(engine_functions);
}

struct OperatorInfo {
    BinaryOp op;
    int precedence;
    // `peek_operator` only looks, so `parse_binary` uses this count to step over the operator.
    std::size_t tokens;  // `!in` takes two
};

// Gives the operator that `+=` and its like apply, and nothing for a plain `=`, which
// `parse_statement` therefore tests for separately. The same empty value goes on into AssignStmt,
// where it marks a plain assignment.
std::optional<BinaryOp> compound_assignment(TokenKind kind) {
    switch (kind) {
        case TokenKind::PlusAssign: return BinaryOp::Add;
        case TokenKind::MinusAssign: return BinaryOp::Subtract;
        case TokenKind::StarAssign: return BinaryOp::Multiply;
        case TokenKind::SlashAssign: return BinaryOp::Divide;
        case TokenKind::PercentAssign: return BinaryOp::Remainder;
        case TokenKind::PowerAssign: return BinaryOp::Power;
        case TokenKind::ShiftLeftAssign: return BinaryOp::ShiftLeft;
        case TokenKind::ShiftRightAssign: return BinaryOp::ShiftRight;
        case TokenKind::AndAssign: return BinaryOp::BitAnd;
        case TokenKind::OrAssign: return BinaryOp::BitOr;
        case TokenKind::XorAssign: return BinaryOp::BitXor;
        default: return std::nullopt;
    }
}

// Variables a closure declares, per block, and the outer ones it uses.
struct ClosureScope {
    // The parameters are the first entry, put there by `parse_closure`; `BlockScope` adds and
    // removes the others. So `declare` has a last entry to append to for as long as the closure is
    // open.
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::string> captures;

    // Sees just the names declared so far in blocks that are still open. In `|| { f(x); let x = 1;
    // }` the first `x` is not declared yet, so it counts as an outer variable and is captured.
    bool declares(const std::string& name) const {
        for (const auto& block : blocks) {
            if (std::find(block.begin(), block.end(), name) != block.end()) return true;
        }
        return false;
    }
};

// Callers take the position into a local before calling this, because the node argument may itself
// advance the tokens and C++ does not fix the order in which arguments are evaluated.
template <class Node>
ExprPtr make_expr(Position position, Node node) {
    return std::make_unique<Expr>(Expr{position, std::move(node)});
}

// One object serves one `run`: the token position is not rewound afterwards, and the program or
// the error text is moved out into the result.
class Parser {
public:
    // `limits` is kept by reference and must outlive the parser, while the depth limit is copied
    // because `parse_function` swaps it for a time. The token list must not be empty, since `peek`
    // falls back on the last token, and `run` expects the script to finish at an End token.
    Parser(std::vector<Token> tokens, const Limits& limits)
        : tokens_(std::move(tokens)), limits_(limits), max_depth_(limits.max_expr_depth) {}

    ParseResult run() {
        auto program = std::make_unique<Program>();
        // A plain pointer through which `parse_function` adds functions while the tree is still
        // being built. Ownership stays with the local `program`.
        program_ = program.get();
        program->main.position = peek().position;
        auto statements = parse_statements(true);
        // `parse_statements` also stops at a `}` or at a later piece of a template, and leaves it
        // to its caller to judge whether that token belongs there. Here none does, so `a; }` is
        // refused instead of ending quietly at the brace.
        if (statements && !at(TokenKind::End)) fail(peek().position, "Unexpected " + describe_token(peek()));
        // Has to come before `statements` is dereferenced: when it is empty an error has been
        // recorded, and this return is taken.
        if (!error_.empty()) return ParseResult{nullptr, std::move(error_)};
        program->main.statements = std::move(*statements);
        return ParseResult{std::move(program), {}};
    }

private:
    // ---- tokens -------------------------------------------------------------

    const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(next_ + ahead, tokens_.size() - 1)]; }
    // The position does not move past the last token, so End can be read again and again. The
    // returned reference stays valid because `tokens_` is not changed after construction, which
    // lets callers hold on to a token while they advance.
    const Token& advance() {
        const Token& token = tokens_[next_];
        if (next_ + 1 < tokens_.size()) ++next_;
        return token;
    }
    bool at(TokenKind kind) const { return peek().kind == kind; }
    // The kind is tested as well as the text, so a string literal that happens to contain `if` is
    // not mistaken for the keyword.
    bool at_word(std::string_view word) const { return at(TokenKind::Identifier) && peek().text == word; }
    bool accept(TokenKind kind) {
        if (!at(kind)) return false;
        advance();
        return true;
    }
    bool accept_word(std::string_view word) {
        if (!at_word(word)) return false;
        advance();
        return true;
    }
    bool expect(TokenKind kind, std::string_view what) {
        if (accept(kind)) return true;
        // In `if a = 1 { }` the condition ends at the `=`, and the next thing expected is the `{`
        // of the block. Without this case the message would speak of a missing brace and hide the
        // likely slip.
        if (at(TokenKind::Assign)) return fail(peek().position, "'=' cannot be used here; to compare, write '=='");
        return fail(peek().position, "Expecting " + std::string(what) + ", found " + describe_token(peek()));
    }
    // These tokens close something around the statement and are left for the caller to consume. A
    // semicolon is not among them, so code that looks for an optional value, as after `return`,
    // tests for it too.
    bool at_statement_end() const {
        return at(TokenKind::End) || at(TokenKind::RightBrace) || at(TokenKind::TemplateMiddle) ||
               at(TokenKind::TemplateTail);
    }

    bool fail(Position where, std::string message) {
        // The first error is kept and later ones are dropped, so what a caller reports while
        // unwinding cannot hide the original cause. Returning false lets a bool function record an
        // error and fail in one statement.
        if (error_.empty()) error_ = at_position("Syntax error: " + std::move(message), where);
        return false;
    }

    // ---- limits ---------------------------------------------------------------

    bool enter(Position where) {
        // Counts before it tests, so the depth stays raised even on refusal, and the caller needs
        // a `Nesting` alive to bring it back. With a limit of 2, `((a))` fails: both parentheses
        // and the `a` start a `parse_unary` of their own, which takes the depth to 3.
        ++depth_;
        if (depth_ <= max_depth_) return true;
        return fail(where, "Expression nested too deeply: more than " + std::to_string(max_depth_) + " levels");
    }
    // Puts back the depth it saw when created instead of subtracting one, so a single guard covers
    // several `enter` calls, as `parse_postfix` needs. It must be created before the first of
    // them.
    struct Nesting {
        explicit Nesting(std::size_t& depth) : depth_(depth), start_(depth) {}
        ~Nesting() { depth_ = start_; }
        std::size_t& depth_;
        std::size_t start_;
    };

    // ---- names ----------------------------------------------------------------

    std::optional<std::string> name(std::string_view what) {
        if (!at(TokenKind::Identifier)) {
            fail(peek().position, "Expecting " + std::string(what) + ", found " + describe_token(peek()));
            return std::nullopt;
        }
        const Token& token = peek();
        // `_` is not in the keyword table, yet it stands for the default case of a switch, so it
        // is refused here by hand.
        if (is_keyword(token.text) || is_engine_function(token.text) || token.text == "_") {
            fail(token.position, "'" + token.text + "' is a reserved word and cannot be used as " + std::string(what));
            return std::nullopt;
        }
        return advance().text;
    }

    // The name goes into two records. `in_sight_` keeps the constant flag for the assignment
    // check, and the innermost closure's current block keeps later uses of the name from being
    // captured.
    void declare(const std::string& variable, bool constant = false) {
        in_sight_.push_back(Declared{variable, constant});
        if (!closures_.empty()) closures_.back().blocks.back().push_back(variable);
    }

    // Whether `variable`, as the current function or closure sees it, is a
    // constant the script declared. Names from outside the function or closure
    // are not looked at: a function sees none of them, and what a closure
    // captures is checked when it runs.
    bool is_declared_constant(const std::string& variable) const {
        // The newest declaration wins, so shadowing works: after `const x = 1;` the block `{ let x
        // = 2; x = 3; }` finds the inner `x` and is accepted. The counter runs one above the
        // index, so the unsigned value can reach zero without wrapping.
        for (std::size_t i = in_sight_.size(); i > frame_start_; --i) {
            if (in_sight_[i - 1].name == variable) return in_sight_[i - 1].constant;
        }
        return false;
    }

    // A closure captures every outer variable it uses, and so must each
    // closure around it that does not declare the variable itself.
    void note_reference(const std::string& variable) {
        // Goes from the innermost closure outwards and stops at the one that declares the name. In
        // `|a| |b| a + b + c` the inner closure captures `a` and `c`, the outer one only `c`.
        // Captures are listed once, in order of first use.
        for (auto scope = closures_.rbegin(); scope != closures_.rend(); ++scope) {
            if (scope->declares(variable)) return;
            if (std::find(scope->captures.begin(), scope->captures.end(), variable) == scope->captures.end()) {
                scope->captures.push_back(variable);
            }
        }
    }

    // Names declared inside a block go out of sight at its end.
    struct BlockScope {
        explicit BlockScope(Parser& parser) : parser_(parser), in_sight_(parser.in_sight_.size()) {
            if (!parser_.closures_.empty()) parser_.closures_.back().blocks.emplace_back();
        }
        ~BlockScope() {
            parser_.in_sight_.resize(in_sight_);
            // Constructor and destructor both ask whether a closure is open, so the list of
            // closures must be the same at both moments. `parse_closure` ensures this by removing
            // its own entry even when its body fails to parse.
            if (!parser_.closures_.empty()) parser_.closures_.back().blocks.pop_back();
        }
        Parser& parser_;
        std::size_t in_sight_;
    };

    // A function or closure body: its parameters are its first names, and
    // the names around it are out of its sight.
    struct Frame {
        Frame(Parser& parser, const std::vector<std::string>& params)
            : parser_(parser), in_sight_(parser.in_sight_.size()), frame_start_(parser.frame_start_) {
            parser_.frame_start_ = in_sight_;
            // Parameters are pushed here directly and not through `declare`: for a closure,
            // `parse_closure` has already listed them in its first block, and `declare` would
            // enter them a second time.
            for (const auto& param : params) parser_.in_sight_.push_back(Declared{param, false});
        }
        ~Frame() {
            parser_.in_sight_.resize(in_sight_);
            // Frames nest when one closure contains another, so the previous start is restored,
            // not zero.
            parser_.frame_start_ = frame_start_;
        }
        Parser& parser_;
        std::size_t in_sight_;
        std::size_t frame_start_;
    };

    // ---- statements -------------------------------------------------------------

    bool starts_block_statement() const {
        if (at(TokenKind::LeftBrace)) return true;
        // These words must agree with the list in `parse_word` and with the branches of
        // `parse_compound`, which takes a word it does not recognise for `try`.
        for (std::string_view word : {"if", "switch", "while", "loop", "do", "for", "try"}) {
            if (at_word(word)) return true;
        }
        return false;
    }

    // Reads up to a closing token and leaves that token to the caller. Function definitions go to
    // the program and not into the returned list, and stray semicolons are skipped, so `;;` yields
    // an empty list. `top_level` is true only for the call from `run`.
    std::optional<std::vector<Stmt>> parse_statements(bool top_level) {
        std::vector<Stmt> statements;
        while (!at_statement_end()) {
            if (accept(TokenKind::Semicolon)) continue;
            // `private` opens a definition only when `fn` follows. Otherwise it falls through to
            // the expression parser, which reports it as an unexpected keyword.
            if (at_word("fn") ||
                (at_word("private") && peek(1).kind == TokenKind::Identifier && peek(1).text == "fn")) {
                if (!top_level) {
                    fail(peek().position, "Functions can only be defined at the top level of a script");
                    return std::nullopt;
                }
                if (!parse_function()) return std::nullopt;
                continue;
            }
            // Asked before parsing because the first token decides. `let x = if a { 1 } else { 2
            // }` also ends in a block, but it starts with `let` and still needs its semicolon when
            // another statement follows.
            bool block_statement = starts_block_statement();
            auto statement = parse_statement();
            if (!statement) return std::nullopt;
            statements.push_back(std::move(*statement));
            // The last statement before a closing token may leave its semicolon out, as in `{ a; b
            // }`.
            if (block_statement || accept(TokenKind::Semicolon) || at_statement_end()) continue;
            fail(peek().position, "Expecting ';' to terminate this statement, found " + describe_token(peek()));
            return std::nullopt;
        }
        return statements;
    }

    std::optional<Stmt> parse_statement() {
        Position position = peek().position;
        if (at_word("let") || at_word("const")) return parse_let();
        if (at_word("break")) {
            advance();
            if (loops_ == 0) return fail_statement(position, "'break' can only be used inside a loop");
            BreakStmt statement;
            // `break;` and a `break` right before a closing token carry no value; whatever else
            // follows is read as the value.
            if (!at_statement_end() && !at(TokenKind::Semicolon)) {
                statement.value = parse_expr();
                if (!statement.value) return std::nullopt;
            }
            return Stmt{position, std::move(statement)};
        }
        if (at_word("continue")) {
            advance();
            if (loops_ == 0) return fail_statement(position, "'continue' can only be used inside a loop");
            return Stmt{position, ContinueStmt{}};
        }
        if (at_word("return") || at_word("throw")) {
            bool is_return = advance().text == "return";
            // Stays null for a bare `return` or `throw`, which is how the tree tells them from
            // those that carry a value.
            ExprPtr value;
            if (!at_statement_end() && !at(TokenKind::Semicolon)) {
                value = parse_expr();
                if (!value) return std::nullopt;
            }
            if (is_return) return Stmt{position, ReturnStmt{std::move(value)}};
            return Stmt{position, ThrowStmt{std::move(value)}};
        }
        if (starts_block_statement()) {
            // A statement that ends in a block is complete there: `if a { } -1`
            // is two statements, not a subtraction.
            Nesting nesting(depth_);
            // This path goes around `parse_unary`, so it takes the nesting level that
            // `parse_unary` would have counted.
            if (!enter(position)) return std::nullopt;
            auto expr = at(TokenKind::LeftBrace) ? parse_block_expr() : parse_compound();
            if (!expr) return std::nullopt;
            return Stmt{position, ExprStmt{std::move(expr)}};
        }
        auto expr = parse_expr();
        if (!expr) return std::nullopt;
        // Assignment is recognised here and not among the binary operators, so it is a statement
        // and has no value of its own. In `a = b = c` the value ends at the second `=`, and
        // `parse_statements` then asks for a semicolon.
        std::optional<BinaryOp> op = compound_assignment(peek().kind);
        if (!op && !at(TokenKind::Assign)) return Stmt{position, ExprStmt{std::move(expr)}};
        if (!is_assignable(*expr)) return fail_statement(expr->position, "Cannot assign to this expression");
        // Only a bare name is compared with the constants. A target such as `a[0]` or `a.b` is an
        // index or property node and passes this test even when `a` is a constant.
        if (const auto* variable = std::get_if<VariableExpr>(&expr->node);
            variable && is_declared_constant(variable->name)) {
            return fail_statement(expr->position, "Cannot assign to constant '" + variable->name + "'");
        }
        advance();
        auto value = parse_expr();
        if (!value) return std::nullopt;
        return Stmt{position, AssignStmt{std::move(expr), op, std::move(value)}};
    }

    std::optional<Stmt> fail_statement(Position where, std::string message) {
        fail(where, std::move(message));
        return std::nullopt;
    }

    static bool is_assignable(const Expr& target) {
        // Walks from the outermost access down to its root. `a.b[0].c` passes `.c`, `[0]` and `.b`
        // and reaches the variable `a`, so it can be assigned. `f().x` ends at a call and `a?.b`
        // at an optional access, and both are refused, as is a name read through `global::`.
        const Expr* current = &target;
        while (true) {
            if (const auto* variable = std::get_if<VariableExpr>(&current->node)) return !variable->global;
            if (std::holds_alternative<ThisExpr>(current->node)) return true;
            if (const auto* property = std::get_if<PropertyExpr>(&current->node)) {
                if (property->optional) return false;
                current = property->object.get();
            } else if (const auto* index = std::get_if<IndexExpr>(&current->node)) {
                if (index->optional) return false;
                current = index->object.get();
            } else {
                return false;
            }
        }
    }

    std::optional<Stmt> parse_let() {
        Position position = peek().position;
        bool constant = advance().text == "const";
        auto variable = name("a variable name");
        if (!variable) return std::nullopt;
        LetStmt statement{*variable, nullptr, constant};
        if (accept(TokenKind::Assign)) {
            statement.value = parse_expr();
            if (!statement.value) return std::nullopt;
        }
        // Declared only after the value has been parsed, so in `let x = x + 1` the `x` on the
        // right still means an earlier one, and a closure captures it if it comes from outside.
        declare(*variable, constant);
        return Stmt{position, std::move(statement)};
    }

    bool parse_function() {
        Position position = peek().position;
        accept_word("private");
        advance();  // fn
        auto function_name = name("a function name");
        if (!function_name) return false;
        auto def = std::make_unique<FnDef>();
        def->name = *function_name;
        def->position = position;
        if (!expect(TokenKind::LeftParen, "'('")) return false;
        if (!parse_parameters(def->params, TokenKind::RightParen)) return false;
        // Functions may share a name when their parameter counts differ: `f(a)` and `f(a, b)` can
        // stand side by side, while a second `f(x)` is refused.
        for (const auto& existing : program_->functions) {
            if (existing->name == def->name && existing->params.size() == def->params.size()) {
                return fail(position, "Function '" + def->name + "' with " + std::to_string(def->params.size()) +
                                          " parameters is already defined");
            }
        }
        // Checked before the body is read, so with a limit of 2 the third definition fails at its
        // header.
        if (program_->functions.size() >= limits_.max_functions) {
            return fail(position, "Too many functions: no more than " + std::to_string(limits_.max_functions) +
                                      " may be defined");
        }
        // A function body is measured on its own, from its own top level.
        std::size_t saved_depth = depth_;
        std::size_t saved_max = max_depth_;
        depth_ = 0;
        max_depth_ = limits_.max_function_expr_depth;
        // Lets `this` through in `parse_word`. A plain flag is enough because `parse_statements`
        // refuses a function inside another.
        in_function_ = true;
        std::optional<Block> body;
        {
            Frame frame(*this, def->params);
            // The braces of the body add no level, so an expression standing directly in it starts
            // at depth 1.
            body = parse_block(false);
        }
        in_function_ = false;
        depth_ = saved_depth;
        max_depth_ = saved_max;
        // Tested only after the flag, the depth and its limit are back to their values for the
        // main script.
        if (!body) return false;
        def->body = std::move(*body);
        program_->functions.push_back(std::move(def));
        return true;
    }

    // Names up to `close`, separated by commas; `close` is consumed.
    bool parse_parameters(std::vector<std::string>& params, TokenKind close) {
        // The closing token is tested again after a comma, so `(a, b,)` is accepted. Arguments,
        // arrays and maps use the same loop and allow a trailing comma as well.
        while (!at(close)) {
            Position where = peek().position;
            auto param = name("a parameter name");
            if (!param) return false;
            if (std::find(params.begin(), params.end(), *param) != params.end()) {
                return fail(where, "Duplicate parameter '" + *param + "'");
            }
            params.push_back(*param);
            if (!accept(TokenKind::Comma)) break;
        }
        return expect(close, close == TokenKind::Pipe ? "'|'" : "')'");
    }

    // `{ statements }`. `counted`: whether the block adds a nesting level.
    std::optional<Block> parse_block(bool counted = true) {
        Position position = peek().position;
        if (!expect(TokenKind::LeftBrace, "'{'")) return std::nullopt;
        Nesting nesting(depth_);
        if (counted && !enter(position)) return std::nullopt;
        BlockScope scope(*this);
        auto statements = parse_statements(false);
        // `parse_statements` may have stopped at the end of the script or at a template piece.
        // This is where that turns into an error about the missing `}`.
        if (!statements || !expect(TokenKind::RightBrace, "'}'")) return std::nullopt;
        return Block{std::move(*statements), position};
    }

    std::optional<Block> parse_loop_body() {
        // Just the body counts as being inside the loop. Conditions and iterables are read outside
        // this function, so a `break` in a block within a `while` condition belongs to an outer
        // loop, or is refused if there is none.
        ++loops_;
        auto body = parse_block();
        --loops_;
        return body;
    }

    // ---- expressions --------------------------------------------------------------

    ExprPtr parse_expr() { return parse_binary(0); }

    // Looks without consuming. A larger number binds tighter, and the 0 that `parse_expr` passes
    // admits every operator here. Operators that share a number end up in one chain, so `a || b ^
    // c` is a single chain with two links.
    std::optional<OperatorInfo> peek_operator() const {
        switch (peek().kind) {
            case TokenKind::OrOr: return OperatorInfo{BinaryOp::LogicalOr, 30, 1};
            case TokenKind::Pipe: return OperatorInfo{BinaryOp::BitOr, 30, 1};
            case TokenKind::Caret: return OperatorInfo{BinaryOp::BitXor, 30, 1};
            case TokenKind::AndAnd: return OperatorInfo{BinaryOp::LogicalAnd, 60, 1};
            case TokenKind::Ampersand: return OperatorInfo{BinaryOp::BitAnd, 60, 1};
            case TokenKind::Equals: return OperatorInfo{BinaryOp::Equal, 90, 1};
            case TokenKind::NotEquals: return OperatorInfo{BinaryOp::NotEqual, 90, 1};
            case TokenKind::Less: return OperatorInfo{BinaryOp::Less, 130, 1};
            case TokenKind::LessEqual: return OperatorInfo{BinaryOp::LessEqual, 130, 1};
            case TokenKind::Greater: return OperatorInfo{BinaryOp::Greater, 130, 1};
            case TokenKind::GreaterEqual: return OperatorInfo{BinaryOp::GreaterEqual, 130, 1};
            case TokenKind::QuestionQuestion: return OperatorInfo{BinaryOp::Coalesce, 135, 1};
            case TokenKind::DotDot: return OperatorInfo{BinaryOp::Range, 140, 1};
            case TokenKind::DotDotEqual: return OperatorInfo{BinaryOp::RangeInclusive, 140, 1};
            case TokenKind::Plus: return OperatorInfo{BinaryOp::Add, 150, 1};
            case TokenKind::Minus: return OperatorInfo{BinaryOp::Subtract, 150, 1};
            case TokenKind::Star: return OperatorInfo{BinaryOp::Multiply, 180, 1};
            case TokenKind::Slash: return OperatorInfo{BinaryOp::Divide, 180, 1};
            case TokenKind::Percent: return OperatorInfo{BinaryOp::Remainder, 180, 1};
            case TokenKind::Power: return OperatorInfo{BinaryOp::Power, 190, 1};
            case TokenKind::ShiftLeft: return OperatorInfo{BinaryOp::ShiftLeft, 210, 1};
            case TokenKind::ShiftRight: return OperatorInfo{BinaryOp::ShiftRight, 210, 1};
            case TokenKind::Identifier:
                if (peek().text == "in") return OperatorInfo{BinaryOp::In, 110, 1};
                return std::nullopt;
            case TokenKind::Bang:
                // `!` at the start of an operand is the unary operator, handled in `parse_unary`.
                // Here an operand has just ended, so `!` has a meaning only together with `in`.
                if (peek(1).kind == TokenKind::Identifier && peek(1).text == "in") {
                    return OperatorInfo{BinaryOp::NotIn, 110, 2};
                }
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    // Operators of one precedence level in a row become one chain; operands
    // bind tighter operators first. Only the precedence levels recurse.
    ExprPtr parse_binary(int min_precedence) {
        // Take `1 + 2 * 3 - 4`. After `1`, the `+` opens a chain at level 150; its right side is
        // parsed with a minimum of 151, which takes in `2 * 3` and stops at `-`. That is level 150
        // again, so `4` joins the same chain: 1, then + (2 * 3), then - 4.
        ExprPtr left = parse_unary();
        if (!left) return nullptr;
        while (true) {
            auto info = peek_operator();
            if (!info || info->precedence < min_precedence) return left;
            int level = info->precedence;
            Position position = left->position;
            // The last field is set for chains of Power. Looking at the first operator is enough,
            // because no other operator shares its level of 190.
            ChainExpr chain{std::move(left), {}, info->op == BinaryOp::Power};
            while (info && info->precedence == level) {
                Position op_position = peek().position;
                for (std::size_t i = 0; i < info->tokens; ++i) advance();
                // One above the current level, so an operator of the same level ends the operand
                // and becomes the next link of this chain.
                ExprPtr right = parse_binary(level + 1);
                if (!right) return nullptr;
                chain.rest.push_back(ChainLink{info->op, op_position, std::move(right)});
                info = peek_operator();
            }
            // The operator that ended the chain binds more loosely, because the operands took in
            // the tighter ones. The chain becomes its left operand: in `2 * 3 + 1` the product is
            // the left side of the sum.
            left = make_expr(position, std::move(chain));
        }
    }

    ExprPtr parse_unary() {
        Position position = peek().position;
        Nesting nesting(depth_);
        if (!enter(position)) return nullptr;
        // The prefix operators take another unary expression as operand, so they bind tighter than
        // the binary ones but looser than property and index access: `-a * b` negates `a` alone,
        // and `-a.b` negates the property.
        if (accept(TokenKind::Minus)) {
            // The most negative integer is written as a minus and 2^63.
            if (at(TokenKind::Integer) && peek().integer == std::uint64_t{1} << 63) {
                advance();
                return make_expr(position, LiteralExpr{Value::integer(std::numeric_limits<std::int64_t>::min())});
            }
            ExprPtr operand = parse_unary();
            if (!operand) return nullptr;
            // A negative literal is a literal; the most negative integer has no
            // positive twin, so negating it is left to fail when it runs.
            if (auto* literal = std::get_if<LiteralExpr>(&operand->node)) {
                const Value& value = literal->value;
                if (value.is(Type::Int) && value.as_int() != std::numeric_limits<std::int64_t>::min()) {
                    // Folding works through nested signs: in `-(-5)` the inner expression is
                    // already the literal -5, and this turns it into 5.
                    return make_expr(position, LiteralExpr{Value::integer(-value.as_int())});
                }
                if (value.is(Type::Float)) return make_expr(position, LiteralExpr{Value::floating(-value.as_float())});
            }
            return make_expr(position, UnaryExpr{UnaryOp::Negate, std::move(operand)});
        }
        if (accept(TokenKind::Plus)) {
            ExprPtr operand = parse_unary();
            if (!operand) return nullptr;
            return make_expr(position, UnaryExpr{UnaryOp::Plus, std::move(operand)});
        }
        if (accept(TokenKind::Bang)) {
            ExprPtr operand = parse_unary();
            if (!operand) return nullptr;
            return make_expr(position, UnaryExpr{UnaryOp::Not, std::move(operand)});
        }
        ExprPtr primary = parse_primary();
        if (!primary) return nullptr;
        return parse_postfix(std::move(primary));
    }

    ExprPtr parse_postfix(ExprPtr expr) {
        // Every access puts the expression so far one level deeper in the tree, even though this
        // loop does not recurse, so each one calls `enter`. `a.b.c` takes two levels here on top
        // of the one from `parse_unary`.
        Nesting nesting(depth_);
        while (true) {
            Position position = peek().position;
            if (at(TokenKind::Dot) || at(TokenKind::QuestionDot)) {
                bool optional = advance().kind == TokenKind::QuestionDot;
                // Only the token kind matters, so keywords and engine function names are fine as
                // property names, as in `a.if`.
                if (!at(TokenKind::Identifier)) {
                    fail(peek().position, "Expecting a property name, found " + describe_token(peek()));
                    return nullptr;
                }
                std::string property = advance().text;
                if (!enter(position)) return nullptr;
                if (at(TokenKind::LeftParen)) {
                    auto args = parse_arguments();
                    if (!args) return nullptr;
                    expr = make_expr(position,
                                     MethodCallExpr{std::move(expr), std::move(property), std::move(*args), optional});
                } else {
                    expr = make_expr(position, PropertyExpr{std::move(expr), std::move(property), optional});
                }
            } else if (at(TokenKind::LeftBracket) || at(TokenKind::QuestionBracket)) {
                bool optional = advance().kind == TokenKind::QuestionBracket;
                if (!enter(position)) return nullptr;
                ExprPtr index = parse_expr();
                if (!index || !expect(TokenKind::RightBracket, "']'")) return nullptr;
                expr = make_expr(position, IndexExpr{std::move(expr), std::move(index), optional});
            } else {
                return expr;
            }
        }
    }

    std::optional<std::vector<ExprPtr>> parse_arguments() {
        advance();  // (
        std::vector<ExprPtr> args;
        while (!at(TokenKind::RightParen)) {
            ExprPtr arg = parse_expr();
            if (!arg) return std::nullopt;
            args.push_back(std::move(arg));
            if (!accept(TokenKind::Comma)) break;
        }
        if (!expect(TokenKind::RightParen, "')'")) return std::nullopt;
        return args;
    }

    ExprPtr parse_primary() {
        const Token& token = peek();
        Position position = token.position;
        switch (token.kind) {
            case TokenKind::Integer:
                // The token holds an unsigned value, so this test must precede the cast to a
                // signed one. `parse_unary` has already dealt with 2^63 behind a minus.
                if (token.integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    fail(position, "Integer literal is too large");
                    return nullptr;
                }
                return make_expr(position, LiteralExpr{Value::integer(static_cast<std::int64_t>(advance().integer))});
            case TokenKind::Float: return make_expr(position, LiteralExpr{Value::floating(advance().number)});
            case TokenKind::Char: return make_expr(position, LiteralExpr{Value::character(advance().character)});
            case TokenKind::String:
                if (token.text.size() > limits_.max_string_size) {
                    fail(position,
                         "String literal is longer than " + std::to_string(limits_.max_string_size) + " bytes");
                    return nullptr;
                }
                return make_expr(position, LiteralExpr{Value::string(advance().text)});
            case TokenKind::TemplateHead: return parse_interpolated();
            case TokenKind::LeftParen: {
                advance();
                // `()` is a literal that holds a default Value; `parse_pattern_constant` gives the
                // same for `()` in a switch case.
                if (accept(TokenKind::RightParen)) return make_expr(position, LiteralExpr{Value()});
                // Parentheses leave no node behind. `(a).b` gives the same tree as `a.b`, and
                // grouping shows only in how the nodes nest.
                ExprPtr inner = parse_expr();
                if (!inner || !expect(TokenKind::RightParen, "')'")) return nullptr;
                return inner;
            }
            case TokenKind::LeftBracket: return parse_array();
            case TokenKind::MapStart: return parse_map();
            case TokenKind::LeftBrace: return parse_block_expr();
            case TokenKind::Pipe:
            case TokenKind::OrOr: return parse_closure();
            case TokenKind::Identifier: return parse_word();
            default: break;
        }
        fail(position, "Expecting an expression, found " + describe_token(token));
        return nullptr;
    }

    ExprPtr parse_word() {
        const Token& token = peek();
        Position position = token.position;
        const std::string& word = token.text;
        if (word == "true" || word == "false") {
            bool value = advance().text == "true";
            return make_expr(position, LiteralExpr{Value::boolean(value)});
        }
        for (std::string_view compound : {"if", "switch", "while", "loop", "do", "for", "try"}) {
            if (word == compound) return parse_compound();
        }
        if (word == "this") {
            // An open closure is enough for `this`, even in the main script; outside both
            // functions and closures it is refused.
            if (!in_function_ && closures_.empty()) {
                fail(position, "'this' can only be used inside a function");
                return nullptr;
            }
            advance();
            return make_expr(position, ThisExpr{});
        }
        if (word == "global") {
            advance();
            if (!expect(TokenKind::DoubleColon, "'::'")) return nullptr;
            if (!at(TokenKind::Identifier)) {
                fail(peek().position, "Expecting a constant name, found " + describe_token(peek()));
                return nullptr;
            }
            // The flag marks a name read through `global::`. It is not passed to `note_reference`,
            // so a closure does not capture it.
            return make_expr(position, VariableExpr{advance().text, true});
        }
        if (is_keyword(word)) {
            fail(position, "Unexpected keyword '" + word + "'");
            return nullptr;
        }
        if (peek(1).kind == TokenKind::DoubleColon) {
            fail(position, "Modules are not available: '" + word + "::' cannot be used");
            return nullptr;
        }
        std::string identifier = advance().text;
        // Noted before looking for a `(`, so the name of a called function counts as well: `|x|
        // f(x)` captures `f` but not its own parameter `x`.
        note_reference(identifier);
        if (at(TokenKind::LeftParen)) {
            auto args = parse_arguments();
            if (!args) return nullptr;
            return make_expr(position, CallExpr{std::move(identifier), std::move(*args)});
        }
        return make_expr(position, VariableExpr{std::move(identifier), false});
    }

    ExprPtr parse_array() {
        Position position = advance().position;
        ArrayExpr array;
        while (!at(TokenKind::RightBracket)) {
            ExprPtr item = parse_expr();
            if (!item) return nullptr;
            array.items.push_back(std::move(item));
            if (!accept(TokenKind::Comma)) break;
        }
        if (!expect(TokenKind::RightBracket, "']'")) return nullptr;
        return make_expr(position, std::move(array));
    }

    ExprPtr parse_map() {
        Position position = advance().position;
        MapExpr map;
        while (!at(TokenKind::RightBrace)) {
            const Token& key = peek();
            if (key.kind != TokenKind::Identifier && key.kind != TokenKind::String) {
                fail(key.position, "Expecting a property name, found " + describe_token(key));
                return nullptr;
            }
            for (const auto& [existing, unused] : map.entries) {
                // Keys are compared by text alone, so an identifier `a` and a string "a" are the
                // same property.
                if (existing == key.text) {
                    fail(key.position, "Duplicate property '" + key.text + "' in an object map literal");
                    return nullptr;
                }
            }
            std::string property = advance().text;
            if (!expect(TokenKind::Colon, "':'")) return nullptr;
            ExprPtr value = parse_expr();
            if (!value) return nullptr;
            map.entries.emplace_back(std::move(property), std::move(value));
            if (!accept(TokenKind::Comma)) break;
        }
        if (!expect(TokenKind::RightBrace, "'}'")) return nullptr;
        return make_expr(position, std::move(map));
    }

    ExprPtr parse_block_expr() {
        Position position = peek().position;
        auto block = parse_block();
        if (!block) return nullptr;
        return make_expr(position, BlockExpr{std::move(*block)});
    }

    ExprPtr parse_interpolated() {
        Position position = peek().position;
        InterpolatedExpr interpolated;
        // There is one more text than there are parts: a head, one middle piece and a tail give
        // three texts around two parts. The texts and parts therefore alternate, starting and
        // ending with a text.
        interpolated.texts.push_back(advance().text);
        while (true) {
            // A part is a list of statements, possibly empty, and not a single expression. Its
            // scope closes before the next piece is read, so a `let` in one part is out of sight
            // in the next.
            Block part{{}, peek().position};
            {
                Nesting nesting(depth_);
                if (!enter(part.position)) return nullptr;
                BlockScope scope(*this);
                auto statements = parse_statements(false);
                if (!statements) return nullptr;
                part.statements = std::move(*statements);
            }
            interpolated.parts.push_back(std::move(part));
            if (at(TokenKind::TemplateMiddle)) {
                interpolated.texts.push_back(advance().text);
                continue;
            }
            if (at(TokenKind::TemplateTail)) {
                interpolated.texts.push_back(advance().text);
                return make_expr(position, std::move(interpolated));
            }
            fail(peek().position, "Expecting '}' to end the interpolation, found " + describe_token(peek()));
            return nullptr;
        }
    }

    ExprPtr parse_closure() {
        Position position = peek().position;
        auto def = std::make_unique<FnDef>();
        def->name = "anonymous";
        def->position = position;
        // A closure without parameters opens with `||`, which arrives as a single token, so there
        // is no second `|` to look for.
        if (!accept(TokenKind::OrOr)) {
            advance();  // |
            if (!parse_parameters(def->params, TokenKind::Pipe)) return nullptr;
        }
        // Must be in place before the body is read, because `note_reference` and `declare` write
        // to the innermost open closure.
        closures_.push_back(ClosureScope{{def->params}, {}});
        std::size_t saved_loops = loops_;
        // A `break` in the closure's body cannot leave a loop that stands around the closure, so
        // the count starts again from zero.
        loops_ = 0;
        ExprPtr body;
        {
            Frame frame(*this, def->params);
            body = parse_expr();
        }
        loops_ = saved_loops;
        // Captures are complete only once the body has been read, and they have to be moved out
        // before the entry is removed. Both happen before `body` is tested, so a failed body
        // leaves the state balanced too.
        def->captures = std::move(closures_.back().captures);
        closures_.pop_back();
        if (!body) return nullptr;
        Position body_position = body->position;
        def->body.position = body_position;
        // The body is a single expression, stored as a block of one statement, so closures and
        // named functions share the FnDef form.
        def->body.statements.push_back(Stmt{body_position, ExprStmt{std::move(body)}});
        return make_expr(position, ClosureExpr{std::move(def)});
    }

    // if, switch, while, loop, do, for, try.
    ExprPtr parse_compound() {
        Position position = peek().position;
        std::string word = advance().text;
        if (word == "if") return parse_if(position);
        if (word == "switch") return parse_switch(position);
        if (word == "while") {
            ExprPtr condition = parse_expr();
            if (!condition) return nullptr;
            auto body = parse_loop_body();
            if (!body) return nullptr;
            return make_expr(position, WhileExpr{std::move(condition), std::move(*body)});
        }
        if (word == "loop") {
            auto body = parse_loop_body();
            if (!body) return nullptr;
            return make_expr(position, LoopExpr{std::move(*body)});
        }
        if (word == "do") {
            // The names declared in the body go out of sight at its closing brace, so the
            // condition after it cannot see them.
            auto body = parse_loop_body();
            if (!body) return nullptr;
            bool until = at_word("until");
            if (!until && !at_word("while")) {
                fail(peek().position, "Expecting 'while' or 'until' after a do block, found " + describe_token(peek()));
                return nullptr;
            }
            advance();
            ExprPtr condition = parse_expr();
            if (!condition) return nullptr;
            return make_expr(position, DoExpr{std::move(*body), std::move(condition), until});
        }
        if (word == "for") return parse_for(position);
        return parse_try(position);
    }

    ExprPtr parse_if(Position position) {
        IfExpr expr;
        // Each pass reads one condition with its block. `else if` loops instead of recursing, so a
        // long row of them adds no nesting, and the final `else` block is stored apart from the
        // branches.
        while (true) {
            ExprPtr condition = parse_expr();
            if (!condition) return nullptr;
            auto body = parse_block();
            if (!body) return nullptr;
            expr.branches.push_back(IfBranch{std::move(condition), std::move(*body)});
            if (!accept_word("else")) break;
            if (accept_word("if")) continue;
            auto otherwise = parse_block();
            if (!otherwise) return nullptr;
            expr.otherwise = std::move(*otherwise);
            break;
        }
        return make_expr(position, std::move(expr));
    }

    std::optional<Value> parse_pattern_constant(bool integer_only) {
        Position position = peek().position;
        bool negative = accept(TokenKind::Minus);
        const Token& token = peek();
        if (token.kind == TokenKind::Integer) {
            constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            // With a minus the bound rises by one to 2^63, so the most negative integer is
            // accepted in a pattern while its positive counterpart is refused.
            if (token.integer > largest + (negative ? 1 : 0)) {
                fail(position, "Integer literal is too large");
                return std::nullopt;
            }
            std::uint64_t magnitude = advance().integer;
            if (!negative) return Value::integer(static_cast<std::int64_t>(magnitude));
            // A magnitude of 2^63 does not fit a signed integer, so it is mapped straight to the
            // minimum; smaller ones are cast first and then negated.
            return Value::integer(magnitude > largest ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(magnitude));
        }
        if (!integer_only) {
            if (token.kind == TokenKind::Float) {
                double number = advance().number;
                return Value::floating(negative ? -number : number);
            }
            // A minus makes sense only before a number, so the remaining constants are tried only
            // when there was none.
            if (!negative) {
                if (token.kind == TokenKind::String) return Value::string(advance().text);
                if (token.kind == TokenKind::Char) return Value::character(advance().character);
                if (token.kind == TokenKind::Identifier && (token.text == "true" || token.text == "false")) {
                    return Value::boolean(advance().text == "true");
                }
                if (token.kind == TokenKind::LeftParen && peek(1).kind == TokenKind::RightParen) {
                    advance();
                    advance();
                    return Value();
                }
            }
        }
        fail(position, integer_only ? "A switch case range needs integer bounds"
                                    : "A switch case must be a constant, found " + describe_token(token));
        return std::nullopt;
    }

    std::optional<SwitchPattern> parse_pattern() {
        auto value = parse_pattern_constant(false);
        if (!value) return std::nullopt;
        if (!at(TokenKind::DotDot) && !at(TokenKind::DotDotEqual))
            return SwitchPattern{std::move(*value), std::nullopt};
        Position position = peek().position;
        bool inclusive = advance().kind == TokenKind::DotDotEqual;
        auto end = parse_pattern_constant(true);
        if (!end) return std::nullopt;
        // The start was read as a general constant, since nothing showed that a range would
        // follow. Its type can be checked only now, and the error points at the range operator.
        if (!value->is(Type::Int)) {
            fail(position, "A switch case range needs integer bounds");
            return std::nullopt;
        }
        // A range leaves the constant at its default, and a plain constant leaves the range empty,
        // so the presence of the range tells the two apart. `1..=5` gives 1, 5 and inclusive.
        return SwitchPattern{Value(), Range{value->as_int(), end->as_int(), inclusive}};
    }

    ExprPtr parse_switch(Position position) {
        SwitchExpr expr;
        expr.subject = parse_expr();
        if (!expr.subject || !expect(TokenKind::LeftBrace, "'{'")) return nullptr;
        bool has_default = false;
        while (!at(TokenKind::RightBrace)) {
            // `_` has to be last even when it carries a guard, because `has_default` is set
            // without regard to the `if` that may follow.
            if (has_default) {
                fail(peek().position, "The default case '_' must be the last case of a switch");
                return nullptr;
            }
            SwitchCase arm;
            if (at_word("_")) {
                advance();
                has_default = true;
            } else {
                do {
                    auto pattern = parse_pattern();
                    if (!pattern) return nullptr;
                    // `|` separates alternatives here, as in `1 | 2 => x`. Patterns are read as
                    // constants and not as expressions, so it is not taken for a bitwise operator.
                    arm.patterns.push_back(std::move(*pattern));
                } while (accept(TokenKind::Pipe));
            }
            if (accept_word("if")) {
                arm.guard = parse_expr();
                if (!arm.guard) return nullptr;
            }
            if (!expect(TokenKind::Arrow, "'=>'")) return nullptr;
            bool block_body = at(TokenKind::LeftBrace);
            // A block body is read without `parse_expr`, so it ends at its brace and needs no
            // comma. In `1 => { a } -2 => b` the minus therefore starts the next pattern and is
            // not a subtraction.
            arm.body = block_body ? parse_block_expr() : parse_expr();
            if (!arm.body) return nullptr;
            expr.cases.push_back(std::move(arm));
            if (accept(TokenKind::Comma) || block_body || at(TokenKind::RightBrace)) continue;
            fail(peek().position, "Expecting ',' between switch cases, found " + describe_token(peek()));
            return nullptr;
        }
        advance();  // }
        return make_expr(position, std::move(expr));
    }

    ExprPtr parse_for(Position position) {
        ForExpr expr;
        // A parenthesis announces the form with a counter, `for (x, i) in items`, where the item's
        // name comes first.
        bool with_counter = accept(TokenKind::LeftParen);
        auto variable = name("a loop variable name");
        if (!variable) return nullptr;
        expr.variable = *variable;
        if (with_counter) {
            if (!expect(TokenKind::Comma, "','")) return nullptr;
            auto counter = name("a counter variable name");
            if (!counter) return nullptr;
            if (*counter == expr.variable) {
                fail(position, "The loop variable and the counter need different names");
                return nullptr;
            }
            expr.counter = *counter;
            if (!expect(TokenKind::RightParen, "')'")) return nullptr;
        }
        if (!accept_word("in")) {
            fail(peek().position, "Expecting 'in' after the loop variable, found " + describe_token(peek()));
            return nullptr;
        }
        expr.iterable = parse_expr();
        if (!expr.iterable) return nullptr;
        // Opened after the iterable has been parsed, so in `for x in x` the second `x` is one from
        // outside. The loop names live in this scope, and the body's own block sits inside it.
        BlockScope scope(*this);
        declare(expr.variable);
        if (!expr.counter.empty()) declare(expr.counter);
        auto body = parse_loop_body();
        if (!body) return nullptr;
        expr.body = std::move(*body);
        return make_expr(position, std::move(expr));
    }

    ExprPtr parse_try(Position position) {
        TryExpr expr;
        auto body = parse_block();
        if (!body) return nullptr;
        expr.body = std::move(*body);
        if (!accept_word("catch")) {
            fail(peek().position, "Expecting 'catch' after a try block, found " + describe_token(peek()));
            return nullptr;
        }
        // The error variable gets a scope of its own around the handler's block: the handler sees
        // it, while the try body and the code that follows do not. The parenthesised name may be
        // left out.
        BlockScope scope(*this);
        if (accept(TokenKind::LeftParen)) {
            auto variable = name("an error variable name");
            if (!variable || !expect(TokenKind::RightParen, "')'")) return nullptr;
            expr.error_variable = *variable;
            declare(expr.error_variable);
        }
        auto handler = parse_block();
        if (!handler) return nullptr;
        expr.handler = std::move(*handler);
        return make_expr(position, std::move(expr));
    }

    std::vector<Token> tokens_;
    std::size_t next_ = 0;
    const Limits& limits_;
    Program* program_ = nullptr;
    std::size_t depth_ = 0;
    // The limit in force at the moment: `max_expr_depth` for the main script,
    // `max_function_expr_depth` while a function body is read.
    std::size_t max_depth_;
    std::size_t loops_ = 0;
    bool in_function_ = false;
    std::vector<ClosureScope> closures_;
    // Variables in sight where the parser stands, innermost last; those of
    // the function or closure being read begin at `frame_start_`.
    struct Declared {
        std::string name;
        bool constant = false;
    };
    std::vector<Declared> in_sight_;
    std::size_t frame_start_ = 0;
    // Empty until the first failure. `run` decides by this text whether parsing succeeded.
    std::string error_;
};

}  // namespace

// The result holds either a program and an empty error, or a null program and the message. The
// parser is a temporary, so its reference to `limits` does not outlast the call.
ParseResult parse(std::vector<Token> tokens, const Limits& limits) { return Parser(std::move(tokens), limits).run(); }

}  // namespace brivet::brivet_usage::rules
