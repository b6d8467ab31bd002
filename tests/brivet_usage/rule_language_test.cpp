// The rule language: syntax and semantics as rules written for it expect them.

#include <gtest/gtest.h>

#include "brivet_usage/rule_test_support.hpp"

namespace brivet::brivet_usage {
namespace {

using testing::outcome;

// Runs short scripts through `outcome` and checks the text that comes back: the debug form of the
// script's value, or an error message. The tests hand tables of script and expected text to
// `expect_cases`, which runs them in order and tells values from errors by the "error: " prefix of
// the expected text. No variable is shared between tests, so they can run in whatever order. The
// tables move from literals and operators through variables, control flow, functions and closures
// to the built-in methods of maps and arrays, and end with words that scripts may not use as
// names.
struct Case {
    std::string_view script;
    std::string_view expected;  // debug form of the value, or the start of "error: ..."
};

// The checks are EXPECT rather than ASSERT, so a failing case is reported and the rest of the
// table still runs. The views in the list point at string literals or at temporaries that outlive
// the call.
void expect_cases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        // A failure is reported at the same source line for the whole table, so the script in the
        // trace is what tells which case broke.
        SCOPED_TRACE(c.script);
        std::string actual = outcome(c.script);
        if (c.expected.starts_with("error: ")) {
            // EXPECT_TRUE would print just true or false, so the actual text is added by hand.
            EXPECT_TRUE(actual.starts_with(c.expected)) << actual;
        } else {
            EXPECT_EQ(actual, c.expected);
        }
    }
}

TEST(RuleLanguage, LiteralsAndComments) {
    expect_cases({
        {"42", "42"},
        {"1_000_000", "1000000"},
        {"0xff", "255"},
        {"0o17", "15"},
        {"0b1010_1010", "170"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "error: Syntax error: Integer literal is too large (line 1, column 1)"},
        {"1.5", "1.5"},
        {"2.", "2.0"},
        {"1e3", "1000.0"},
        {"1.5e-3", "0.0015"},
        {"true", "true"},
        {"()", "()"},
        {"'x'", "'x'"},
        {"'\\u00e9'", "'é'"},
        {R"("tab\there \"quoted\" \x41 \u2764")", R"("tab\there \"quoted\" A ❤")"},
        {R"("say ""hi""")", R"("say \"hi\"")"},
        {"\"one \\\n     two\"", R"("one two")"},
        {R"(#"raw \n "quoted""#)", R"("raw \\n \"quoted\"")"},
        {"// a comment\n/* a /* nested */ block */ 7 // trailing", "7"},
        {"#!/usr/bin/env rhai\n5", "5"},
        {"\"unterminated", "error: Syntax error: Unterminated string literal (line 1, column 1)"},
        {"1 @ 2", "error: Syntax error: Unexpected character '@' (line 1, column 3)"},
        {"12abc", "error: Syntax error: Invalid number literal"},
    });
}

// Levels differ from C in several places, notably for shifts, so habits from C++ mislead here. The
// numbers expose the grouping: `10 - 4 - 3` is 3 from the left but would be 9 from the right, and
// `1 << 2 + 1` is 4 + 1 = 5 where C gives 1 << 3 = 8.
TEST(RuleLanguage, OperatorPrecedenceFollowsTheLanguage) {
    // For `3 | 4 ^ 1`, left to right means 7 ^ 1 = 6, while a tighter `^` would give 3 | 5 = 7. In
    // `5 & 3 == 1` the comparison runs first and yields a bool, which is why the error names i64
    // and bool.
    expect_cases({
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"2 ** 3 ** 2", "512"},  // right associative
        {"-2 ** 2", "4"},        // unary binds tighter than **
        {"1 << 2 + 1", "5"},     // shifts bind tighter than +
        {"10 - 4 - 3", "3"},
        {"7 % 4 * 2", "6"},
        {"1 + 2 == 3", "true"},
        {"true || false && false", "true"},
        {"5 & 3 == 1", "error: Operator '&' is not defined for i64 and bool"},  // == binds tighter than &
        {"3 | 4 ^ 1", "6"},                                                     // | and ^ share a level, left to right
        {"1 < 2 == true", "true"},                                              // comparisons bind tighter than ==
        {"2 in [1, 2] == true", "true"},                                        // in binds tighter than ==
        {"() ?? 1 + 2", "3"},                                                   // ?? binds looser than +
        {"1 .. 3 + 1", "1..4"},
        {"!true || true", "true"},
    });
}

// Two integers stay in i64 and are checked for overflow; one f64 operand makes the result a float,
// so `7 / 2` is 3 but `7 / 2.0` is 3.5. Integer division truncates towards zero and the remainder
// takes the sign of the left operand: -7 / 2 is -3 and -7 % 3 is -1. Division by zero is an error
// for integers, while `5.0 / 0` gives inf.
TEST(RuleLanguage, ArithmeticIsCheckedAndMixesNumbers) {
    // Runtime positions point at the operator: the 19-digit literal and a space put `+` at column
    // 21. 2 ** 62 still fits and 2 ** 63 is one past the largest i64. `min(1, 2.5)` is 1.0,
    // because mixed arguments give a float even when the integer wins. In the sum 5 - 1 + 7 = 11,
    // `sign` has to return an integer for a float argument, or the result would print as 11.0.
    expect_cases({
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"-7 % 3", "-1"},
        {"7 / 2.0", "3.5"},
        {"1 + 0.5", "1.5"},
        {"2 ** 0.5 > 1.41", "true"},
        {"2 ** 62", "4611686018427387904"},
        {"9223372036854775807 + 1", "error: Integer overflow: 9223372036854775807 + 1 (line 1, column 21)"},
        {"2 ** 63", "error: Integer overflow"},
        {"-(-9223372036854775807 - 1)", "error: Integer overflow"},
        {"--9223372036854775808", "error: Integer overflow: -(-9223372036854775808) (line 1, column 1)"},
        {"5 / 0", "error: Division by zero: 5 / 0 (line 1, column 3)"},
        {"5 % 0", "error: Division by zero: 5 % 0"},
        {"5.0 / 0", "inf"},
        {"2 ** -1", "error: Integer raised to a negative power"},
        {"1 << 70", "error: Shift by too many bits"},
        {"-8 >> 1", "-4"},
        {"abs(-5) + sign(-3.5) + max(2, 7)", "11"},
        {"min(1, 2.5)", "1.0"},
        {"[is_odd(3), is_even(3), is_zero(0.0)]", "[true, false, true]"},
        {"abs(-9223372036854775807 - 1)", "error: Integer overflow: abs(-9223372036854775808)"},
        {"\"a\" - 1", "error: Operator '-' is not defined for string and i64"},
    });
}

// Integers and floats compare by value, also inside arrays and maps. For other mixed types `==`
// and the orderings are false and `!=` is true. So `42 > "42"` and `42 <= "42"` are both false,
// and a rule cannot replace one with the negation of the other. Arrays can be tested for equality
// but have no order: `[1] < [2]` is false, not an error.
TEST(RuleLanguage, ComparingDifferentTypesIsFalseNotAnError) {
    expect_cases({
        {"42 == 42.0", "true"},
        {"41 < 41.5", "true"},
        {"\"42\" == 42", "false"},
        {"\"42\" != 42", "true"},
        {"42 > \"42\"", "false"},
        {"42 <= \"42\"", "false"},
        {"() == ()", "true"},
        {"[1, [2]] == [1, [2]]", "true"},
        {"#{a: 1} == #{a: 1.0}", "true"},
        {"\"abc\" < \"abd\"", "true"},
        {"'a' < 'b'", "true"},
        {"[1] < [2]", "false"},
    });
}

// Interpolation inserts a string or character without quotes and `()` as nothing, but what sits
// inside a map or array appears in debug form, with quotes and with map keys sorted. That is why
// `#{b: 2, a: "x"}` comes out with "a" first and "x" quoted.
TEST(RuleLanguage, StringsAndInterpolation) {
    // `${...}` holds a whole block: it may declare variables, and its last expression is the
    // inserted value, so `let y = 2; y * 3` inserts 6. It may also contain another backtick
    // string. A newline straight after the opening backtick is dropped, and a doubled backtick
    // stands for one. Indexes count characters, not bytes: 'é' takes two bytes in UTF-8 but is one
    // step. Negative integers convert to hex as 64-bit two's complement, giving sixteen f digits
    // for -1.
    expect_cases({
        {"\"a\" + \"b\"", R"("ab")"},
        {"\"n=\" + 5.to_string() + \", \" + `${true}` + 'c'", R"("n=5, truec")"},
        {"let n = 3; `n is ${n}, twice ${n * 2}`", R"("n is 3, twice 6")"},
        {"`map ${#{b: 2, a: \"x\"}} list ${[1, 'c']}`", R"("map #{\"a\": \"x\", \"b\": 2} list [1, 'c']")"},
        {"`outer ${ `inner ${1 + 1}` } done`", R"("outer inner 2 done")"},
        {"`a ${ let y = 2; y * 3 } b`", R"("a 6 b")"},
        {"`unit [${()}] back``tick`", R"("unit [] back`tick")"},
        {"`\nfirst line`", R"("first line")"},
        {"\"héllo\"[1]", "'é'"},
        {"\"abc\"[-1]", "'c'"},
        {"let s = \"abc\"; s[1] = 'X'; s", R"("aXc")"},
        {"\"abc\"[5]", "error: String index 5 is out of bounds"},
        {"\"b\" in \"abc\"", "true"},
        {"'z' in \"abc\"", "false"},
        {"42.to_string()", R"("42")"},
        {"to_debug(\"q\")", R"("\"q\"")"},
        {"[255.to_hex(), 8.to_octal(), 5.to_binary(), (-1).to_hex()]", R"(["ff", "10", "101", "ffffffffffffffff"])"},
        {"'A'.to_int()", "65"},
    });
}

// `let` inside a block makes a new variable that ends with the block, while a plain assignment
// reaches the outer one. In `let x = x + 1` the right side still reads the old x. A `let` without
// a value gives `()`.
TEST(RuleLanguage, VariablesConstantsAndShadowing) {
    // The first chain of compound assignments runs 2, 5, 10, 9, 3, 1, 1, and the second runs 6, 2,
    // 10, 11, 22, 5, so a wrong step along the way tends to show in the final value. Compile
    // errors point at the start of the assignment: "const LIMIT = 10; " is 18 characters long, so
    // the second LIMIT is at column 19.
    expect_cases({
        {"let x = 1; let x = x + 1; x", "2"},
        {"let x; x", "()"},
        {"let x = 1; { let x = 5; } x", "1"},
        {"let x = 1; { x = 5; } x", "5"},
        {"const LIMIT = 10; LIMIT * 2", "20"},
        {"const LIMIT = 10; LIMIT = 3;", "error: Syntax error: Cannot assign to constant 'LIMIT' (line 1, column 19)"},
        {"undeclared + 1", "error: Variable not found: undeclared (line 1, column 1)"},
        {"let x = 1; x = 2; x += 3; x *= 2; x -= 1; x /= 3; x %= 2; x **= 3; x", "1"},
        {"let b = 6; b &= 3; b |= 8; b ^= 1; b <<= 1; b >>= 2; b", "5"},
        {"let let = 1;", "error: Syntax error: 'let' is a reserved word"},
        {"let a = 1 let b = 2", "error: Syntax error: Expecting ';' to terminate this statement"},
        {"if x = 1 { 2 }", "error: Syntax error: '=' cannot be used here; to compare, write '=='"},
        {"1 + 2 = 3;", "error: Syntax error: Cannot assign to this expression"},
        {"is_def_var(\"x\")", "false"},
        {"let x = 1; is_def_var(\"x\")", "true"},
    });
}

// Assigning to a constant the script declared is refused before it runs;
// what the compiler cannot see (the context, a closure's captures, a
// constant's properties) is refused when the assignment runs.
TEST(RuleLanguage, AssigningToADeclaredConstantIsACompileError) {
    // What counts is which variable the name means at that point. An inner `let`, a loop variable,
    // a catch variable and a parameter hide the constant, and it is back when their scope ends, so
    // the outer x is still 1. A function body does not see k at all, so that assignment fails with
    // "Variable not found" when it runs. A closure does capture k, and is refused as a change to a
    // constant.
    expect_cases({
        {"const LIMIT = 10; LIMIT += 1;", "error: Syntax error: Cannot assign to constant 'LIMIT' (line 1, column 19)"},
        {"const LIMIT = 10; if true { { LIMIT = 3; } }", "error: Syntax error: Cannot assign to constant 'LIMIT'"},
        {"const LIMIT = 10; `${ LIMIT = 3; }`", "error: Syntax error: Cannot assign to constant 'LIMIT'"},
        {"let x = 1; const x = 2; x = 3;", "error: Syntax error: Cannot assign to constant 'x'"},
        {"const x = 1; { let x = 2; } x = 3;", "error: Syntax error: Cannot assign to constant 'x'"},
        {"const x = 1; { let x = 2; x = 3; x }", "3"},
        {"const x = 1; for x in [5] { x = 2; } x", "1"},
        {"const x = 1; try { throw 0; } catch (x) { x = 2; } x", "1"},
        {"const k = 1; fn f(k) { k = 2; k } f(0)", "2"},
        {"const k = 1; fn f() { k = 2; } f()", "error: Variable not found: k"},
        {"const k = 1; let f = || { k = 2; }; f.call()", "error: Cannot modify constant 'k'"},
        {"const m = #{a: 1}; m.a = 2;", "error: Cannot modify constant 'm'"},
    });
}

// The value of a block is its last expression, and a semicolon after it does not discard it: `{ 40
// + 2; }` is still 42. An `if` without `else` and a `switch` without a matching case give `()`.
// Conditions must be real booleans; 1 is not taken as true.
TEST(RuleLanguage, BlocksIfAndSwitchAreExpressions) {
    // A constant case beats a range that also matches, even when the range is written first: 5
    // picks "constant" over `0..10`. Between two matching ranges the first wins. Matching is
    // strict about types, unlike `==`, so 1.0 skips the case `1`. A guard that fails moves on to
    // the next case with the same constant: with n = 7, `n > 10` is false and the plain 7 is
    // taken. In `if true { 1 } -1` the minus starts a new statement; as one expression it would
    // give 0.
    expect_cases({
        {"let a = { 40 + 2 }; a", "42"},
        {"let a = { 40 + 2; }; a", "42"},
        {"{ let inner = 3; inner * 2 }", "6"},
        {"let v = if 1 > 2 { \"a\" } else if 2 > 3 { \"b\" } else { \"c\" }; v", R"("c")"},
        {"if false { 1 }", "()"},
        {"if 1 { 2 }", "error: A condition must be a boolean, found i64 (line 1, column 4)"},
        {"if true { 1 } -1", "-1"},  // the if statement ends at its block
        {R"(switch "b" { "a" => 1, "b" | "c" => 2, _ => 3 })", "2"},
        {"switch 42 { 0..10 => \"low\", 10..=100 => \"mid\", _ => \"high\" }", R"("mid")"},
        {"switch 10 { 0..10 => 1, 10 => 2 }", "2"},
        {"switch 5 { 0..10 => \"range\", 5 => \"constant\" }", R"("constant")"},
        {"switch 5 { 0..10 => \"first range\", 5..=5 => \"second range\" }", R"("first range")"},
        {"switch 7 { x if false => 1 }", "error: Syntax error: A switch case must be a constant"},
        {"let n = 7; switch n { 7 if n > 10 => \"big seven\", 7 => \"seven\", _ => \"other\" }", R"("seven")"},
        {"switch 1.0 { 1 => \"int\", 1.0 => \"float\" }", R"("float")"},
        {"switch 'x' { 'x' => { let y = 1; y + 1 } _ => 0 }", "2"},
        {"switch 99 { 1 => 1 }", "()"},
        {"switch -5 { -10..0 => \"negative\", _ => \"other\" }", R"("negative")"},
        {"switch 1 { _ => 1, 2 => 2 }", "error: Syntax error: The default case '_' must be the last case of a switch"},
    });
}

// A loop is an expression too, and `break` can carry its value: the last case breaks at x == 2
// with 2 * 10 = 20. With two names, `for` adds an index from zero, so the sum is 10*0 + 20*1 +
// 30*2 = 80. `do` runs its body before the first test; `until` stops once its condition is true,
// `while` once it is false.
TEST(RuleLanguage, Loops) {
    // `for` walks the array as it was when the loop began. Pushing to `a` inside the body adds
    // just two elements and the loop ends; otherwise it would chase its own tail. A closure body
    // starts outside of loops, so `continue` in it is refused even when the closure is written
    // inside one.
    expect_cases({
        {"let i = 0; let sum = 0; while i < 5 { i += 1; sum += i; } sum", "15"},
        {"let i = 0; loop { i += 1; if i == 7 { break; } } i", "7"},
        {"let found = loop { break 42; }; found", "42"},
        {"let i = 0; do { i += 1; } while i < 3; i", "3"},
        {"let i = 0; do { i += 1; } until i >= 3; i", "3"},
        {"let sum = 0; for x in [1, 2, 3] { sum += x; } sum", "6"},
        {"let sum = 0; for (x, i) in [10, 20, 30] { sum += x * i; } sum", "80"},
        {"let sum = 0; for i in 1..4 { sum += i; } sum", "6"},
        {"let sum = 0; for i in 1..=4 { sum += i; } sum", "10"},
        {"let sum = 0; for i in 0..10 { if i % 2 == 0 { continue; } sum += i; } sum", "25"},
        {"let s = \"\"; for c in \"abc\" { s = c + s; } s", R"("cba")"},
        {"let a = [1, 2]; for x in a { a.push(x); } a", "[1, 2, 1, 2]"},
        {"for x in 5 { }", "error: A for loop needs an array, a range or a string, found i64"},
        {"break;", "error: Syntax error: 'break' can only be used inside a loop"},
        {"loop { let f = || { continue; }; }", "error: Syntax error: 'continue' can only be used inside a loop"},
        {"let r = for x in [1, 2, 3] { if x == 2 { break x * 10; } }; r", "20"},
    });
}

// A function cannot read the script's variables. Constants declared at the top level are
// reachable, but through `global::`. A function is identified by its name and number of
// parameters, so f(1) + f(1, 2) calls two functions and gives 1 + 3 = 4, while renaming a
// parameter does not make a new one.
TEST(RuleLanguage, FunctionsSeeOnlyTheirParameters) {
    // `this` is the receiver itself, not a copy: `n.bump()` turns 41 into 42 in the caller's
    // variable, and `set_flag` adds a property to the caller's map. It is bound just for
    // method-style calls. `is_def_fn` without a count accepts the name with whatever number of
    // parameters. `fact(10)` goes 10 calls deep, which matters when raising the number, because
    // calls may nest no more than 16 deep.
    expect_cases({
        {"fn add(a, b) { a + b } add(2, 3)", "5"},
        {"fn early(x) { if x > 0 { return \"positive\"; } \"not\" } early(1) + early(-1)", R"("positivenot")"},
        {"fn fact(n) { if n <= 1 { 1 } else { n * fact(n - 1) } } fact(10)", "3628800"},
        {"let outer = 5; fn peek() { outer } peek()", "error: Variable not found: outer"},
        {"const LIMIT = 5; fn limit() { global::LIMIT } limit()", "5"},
        {"fn f(x) { x } fn f(x, y) { x + y } f(1) + f(1, 2)", "4"},
        {"fn f(x) { x } fn f(y) { y }", "error: Syntax error: Function 'f' with 1 parameters is already defined"},
        {"fn f(a, a) { a }", "error: Syntax error: Duplicate parameter 'a'"},
        {"{ fn inner() { 1 } }", "error: Syntax error: Functions can only be defined at the top level of a script"},
        {"fn bump() { this += 1; } let n = 41; n.bump(); n", "42"},
        {"fn total() { this.a + this.b } #{a: 1, b: 2}.total()", "3"},
        {"fn set_flag() { this.flag = true; } let m = #{}; m.set_flag(); m", "#{\"flag\": true}"},
        {"fn f() { this } f()", "error: 'this' is not bound: the function was not called as a method"},
        {"this", "error: Syntax error: 'this' can only be used inside a function"},
        {"fn two(a, b) { a } two(1)", "error: Function not found: two (i64)"},
        {"nothing(1, \"a\")", "error: Function not found: nothing (i64, string) (line 1, column 1)"},
        {"is_def_fn(\"f\", 1)", "false"},
        {"fn f(x) { x } [is_def_fn(\"f\", 1), is_def_fn(\"f\", 2), is_def_fn(\"f\")]", "[true, false, true]"},
    });
}

// Closures share captured variables with the scope around them instead of copying the value.
// Setting k to 20 after the closure was made gives 4 * 20 = 80, and two calls of `inc` leave the
// outer count at 2. A captured parameter outlives the call it came from: `add5` still knows n = 5.
TEST(RuleLanguage, ClosuresCaptureAndShareVariables) {
    // `curry` fills parameters from the left, and the later call supplies the rest: 1 + 2 + 3 = 6.
    // A variable holding a closure can be called like a function. A closure stored in a map and
    // called as a method gets that map as `this`, so `double` reads value 3 and returns 6. `Fn`
    // takes names of built-in functions as well as script functions, and checks the form of the
    // name.
    expect_cases({
        {"let add = |a, b| a + b; add.call(2, 3)", "5"},
        {"let add = |a, b| a + b; add(2, 3)", "5"},
        {"let k = 10; let f = |x| x * k; f.call(4)", "40"},
        {"let k = 10; let f = |x| x * k; k = 20; f.call(4)", "80"},
        {"let count = 0; let inc = || { count += 1; }; inc.call(); inc.call(); count", "2"},
        {"let f = || 7; call(f)", "7"},
        {"let f = |a, b, c| a + b + c; let g = f.curry(1).curry(2); g.call(3)", "6"},
        {"let g = curry(|a, b| a * b, 6); g.call(7)", "42"},
        {"fn triple(x) { x * 3 } let f = Fn(\"triple\"); [f.call(2), f.name, type_of(f)]", "[6, \"triple\", \"Fn\"]"},
        {"Fn(\"abs\").call(-3)", "3"},
        {"Fn(\"not a name\")", "error: 'not a name' is not a valid function name"},
        {"let make = |n| |x| x + n; let add5 = make.call(5); add5.call(1)", "6"},
        {"fn apply(f, x) { f.call(x) } apply(|v| v * v, 9)", "81"},
        {"let obj = #{value: 3, double: || this.value * 2}; obj.double()", "6"},
        {"let f = |x| x; f.call(1, 2)", "error: Function 'anonymous' takes 1 arguments, but 2 were given"},
    });
}

// Without the extended string functions a string takes only text (or `()`,
// which adds nothing); a number or anything else must be made text first.
TEST(RuleLanguage, StringsJoinOnlyWithStringsCharactersAndUnit) {
    // Two characters join into a string, not a character, so `c += 'y'` changes the type of c from
    // char to string. Compound assignment keeps the same rule for variables, properties and
    // elements, so `+=` is no way round it. Errors name the left operand first, and the position
    // is that of the operator: column 5 in `"a" + 5`.
    expect_cases({
        {"\"a\" + 'b' + \"c\"", R"("abc")"},
        {"'a' + \"b\"", R"("ab")"},
        {"'a' + 'b'", R"("ab")"},
        {"[\"a\" + (), () + \"b\"]", R"(["a", "b"])"},
        {"let s = \"x\"; s += 'y'; s += \"z\"; s += (); s", R"("xyz")"},
        {"let c = 'x'; c += 'y'; c", R"("xy")"},
        {"\"a\" + 5", "error: Operator '+' is not defined for string and i64 (line 1, column 5)"},
        {"5 + \"a\"", "error: Operator '+' is not defined for i64 and string"},
        {"\"a\" + 1.5", "error: Operator '+' is not defined for string and f64"},
        {"\"a\" + true", "error: Operator '+' is not defined for string and bool"},
        {"\"a\" + [1]", "error: Operator '+' is not defined for string and array"},
        {"#{} + \"a\"", "error: Operator '+' is not defined for map and string"},
        {"'a' + 1", "error: Operator '+' is not defined for char and i64"},
        {"let s = \"x\"; s += 5; s", "error: Operator '+' is not defined for string and i64"},
        {"let m = #{s: \"x\"}; m.s += 1.5;", "error: Operator '+' is not defined for string and f64"},
        {"let a = [\"x\"]; a[0] += false;", "error: Operator '+' is not defined for string and bool"},
        {"let s = \"x\"; s = s + 1;", "error: Operator '+' is not defined for string and i64"},
    });
}

// These names are what scripts compare against, and the same ones appear in messages such as
// "found i64", so renaming a type breaks both. Half-open and inclusive ranges are two different
// types, "range" and "range=".
TEST(RuleLanguage, TypeOfNamesEveryType) {
    // The first expected text contains `)"` inside `"()"`, which would end a plain raw string
    // early; the extra `x` in its delimiter prevents that.
    expect_cases({
        {"[type_of(()), type_of(true), type_of(1), type_of(1.0), type_of('c'), type_of(\"s\")]",
         R"x(["()", "bool", "i64", "f64", "char", "string"])x"},
        {"[type_of([]), type_of(#{}), type_of(|| 1), type_of(1..2), type_of(1..=2), 1.type_of()]",
         R"(["array", "map", "Fn", "range", "range=", "i64"])"},
    });
}

// `catch` receives a thrown value unchanged, so 42 can be added to, and a map thrown inside a
// function keeps its properties. A built-in failure arrives as a string that already includes its
// position. When nothing catches a thrown value, it is reported as "Runtime error" followed by its
// text and the place of the `throw`.
TEST(RuleLanguage, ThrowAndTryCatch) {
    // A bare `throw` inside `catch` raises the caught value again, here 1; outside it raises an
    // error without text. Leaving the `try` block by an error still ends its variables, so y is no
    // longer defined afterwards.
    expect_cases({
        {"throw \"quota exceeded\";", "error: Runtime error: quota exceeded (line 1, column 1)"},
        {"throw;", "error: Runtime error (line 1, column 1)"},
        {"try { throw 42; } catch (e) { e + 1 }", "43"},
        {"try { 1 / 0 } catch (e) { e }", R"x("Division by zero: 1 / 0 (line 1, column 9)")x"},
        {"try { nothing() } catch { \"recovered\" }", R"("recovered")"},
        {"try { throw 1; } catch (e) { throw; }", "error: Runtime error: 1"},
        {"fn risky() { throw #{code: 7}; } try { risky() } catch (e) { e.code }", "7"},
        {"let x = 1; try { let y = 2; throw 0; } catch { } is_def_var(\"y\")", "false"},
    });
}

TEST(RuleLanguage, ObjectMaps) {
    // `mixin` overwrites and `fill_with` fills gaps: from a = 1 the first gives a = 9 and b = 2,
    // then the second leaves b alone and adds c = 3. `retain` keeps the matching entries and
    // returns the removed ones, while `drain` removes the matching entries and returns them. Map
    // callbacks get the key and then the value. In JSON, `()` becomes null. A key given twice in a
    // literal is refused at compile time.
    expect_cases({
        {"#{b: 1, a: 2, \"with space\": 3}", R"(#{"a": 2, "b": 1, "with space": 3})"},
        {"let m = #{a: 1}; m.b = 2; m[\"c\"] = 3; m", R"(#{"a": 1, "b": 2, "c": 3})"},
        {"let m = #{a: #{b: 1}}; m.a.b += 5; m.a.b", "6"},
        {"#{a: 1}.missing", "()"},
        {"#{a: 1}[\"missing\"]", "()"},
        {"let m = #{}; m.x.y", "error: Property 'y' not found for ()"},
        {"let m = #{}; m?.x?.y", "()"},
        {"let m = #{}; m.x ?? \"default\"", R"("default")"},
        {"let m = #{a: 1, b: 2}; [m.len(), m.keys(), m.values(), \"a\" in m, m.contains(\"z\")]",
         R"([2, ["a", "b"], [1, 2], true, false])"},
        {"let m = #{a: 1}; m.set(\"b\", 2); let old = m.remove(\"a\"); [old, m, m.get(\"b\")]", R"([1, #{"b": 2}, 2])"},
        {"let m = #{a: 1}; m.mixin(#{a: 9, b: 2}); m.fill_with(#{b: 5, c: 3}); m", R"(#{"a": 9, "b": 2, "c": 3})"},
        {"#{a: 1} + #{b: 2}", R"(#{"a": 1, "b": 2})"},
        {"let m = #{a: 1}; m += #{b: 2}; m", R"(#{"a": 1, "b": 2})"},
        {"#{a: 1, b: 2, c: 3}.filter(|k, v| v > 1)", R"(#{"b": 2, "c": 3})"},
        {"#{a: 1, b: 2}.map(|k, v| `${k}${v}`)", R"(#{"a": "a1", "b": "b2"})"},
        {"let m = #{a: 1, b: 2, c: 3}; let gone = m.retain(|k, v| v != 2); [m, gone]",
         R"([#{"a": 1, "c": 3}, #{"b": 2}])"},
        {"let m = #{a: 1, b: 2}; let out = m.drain(|k, v| k == \"a\"); [m, out]", R"([#{"b": 2}, #{"a": 1}])"},
        {"#{s: \"q\\\"\", n: [1, 2.5, ()], t: true}.to_json()", R"("{\"n\":[1,2.5,null],\"s\":\"q\\\"\",\"t\":true}")"},
        {"let m = #{a: 1}; m.clear(); [m, m.is_empty()]", "[#{}, true]"},
        {"#{a: 1, a: 2}", "error: Syntax error: Duplicate property 'a' in an object map literal"},
    });
}

// Arrays are values: after `let b = a`, pushing to b leaves a alone. Reading past the end with `[
// ]` is an error, but `get`, `remove` and `pop` give `()` and `set` does nothing. `+=` adds a
// single value as one element and an array as its elements. `truncate(3)` keeps the first three,
// whereas `chop(2)` keeps the last two.
TEST(RuleLanguage, Arrays) {
    // `insert` takes positions before the current elements: [1, 2, 3] becomes [1, 9, 2, 3], then
    // -1 puts 8 before the last element, and 99 is cut to the end. Two numbers mean start and
    // length, so `drain(1, 2)` takes two elements. `find_map` stops at the first result that is
    // not `()`. `reduce` without a start value begins with `()`. `dedup` drops repeats just when
    // they are neighbours. Arguments run before the method is looked up: in the last case a is
    // already 5, so the search is for `push` on i64.
    expect_cases({
        {"let a = [1, 2, 3,]; [a[0], a[-1], a.len, a.len(), len(a), a.is_empty]", "[1, 3, 3, 3, 3, false]"},
        {"[1][5]", "error: Array index 5 is out of bounds for 1 elements"},
        {"let a = [1]; a.push(2); a += 3; a += [4, 5]; a.append([6]); a", "[1, 2, 3, 4, 5, 6]"},
        {"let a = [1]; push(a, 2); a", "[1, 2]"},
        {"[1, 2] + [3]", "[1, 2, 3]"},
        {"let a = [1, 2, 3]; a.insert(1, 9); a.insert(-1, 8); a.insert(99, 7); a", "[1, 9, 2, 8, 3, 7]"},
        {"let a = [1, 2, 3]; [a.pop(), a.shift(), a, [].pop()]", "[3, 1, [2], ()]"},
        {"let a = [1, 2, 3, 4]; [a.remove(1), a.remove(9), a]", "[2, (), [1, 3, 4]]"},
        {"let a = [1, 2, 3, 4, 5]; a.truncate(3); let b = [1, 2, 3, 4, 5]; b.chop(2); [a, b]", "[[1, 2, 3], [4, 5]]"},
        {"let a = [1, 2, 3, 4, 5]; [a.extract(1, 2), a.extract(3), a.extract(1..=2), a.extract(-2)]",
         "[[2, 3], [4, 5], [2, 3], [4, 5]]"},
        {"let a = [1, 2, 3, 4, 5]; let d = a.drain(1, 2); [a, d]", "[[1, 4, 5], [2, 3]]"},
        {"let a = [1, 2, 3, 4, 5]; let d = a.drain(|x| x % 2 == 0); [a, d]", "[[1, 3, 5], [2, 4]]"},
        {"let a = [1, 2, 3, 4, 5]; let r = a.retain(1..3); [a, r]", "[[2, 3], [1, 4, 5]]"},
        {"let a = [1, 2, 3, 4, 5]; let r = a.retain(|x| x > 3); [a, r]", "[[4, 5], [1, 2, 3]]"},
        {"let a = [1, 2, 3, 4, 5]; a.splice(1, 2, [\"x\"]); a", R"([1, "x", 4, 5])"},
        {"let a = [1, 2, 3, 4]; let tail = a.split(1); [a, tail]", "[[1], [2, 3, 4]]"},
        {"let a = [1]; a.pad(3, 0); a.reverse(); a", "[0, 0, 1]"},
        {"let a = [1, 2, 3]; [2 in a, a.contains(5), a.index_of(3), a.index_of(9), a.index_of(|x| x > 1)]",
         "[true, false, 2, -1, 1]"},
        {"[1, 2, 3, 4].find(|x| x > 2)", "3"},
        {"[1, 2, 3].find_map(|x| if x > 1 { x * 100 })", "200"},
        {"[1, 2, 3].map(|x| x * 2)", "[2, 4, 6]"},
        {"[10, 20].map(|x, i| x + i)", "[10, 21]"},
        {"[1, 2, 3, 4].filter(|x| x % 2 == 0)", "[2, 4]"},
        {"[1, 2, 3].reduce(|sum, x| sum + x, 0)", "6"},
        {"[1, 2, 3].reduce(|sum, x| if sum == () { x } else { sum + x })", "6"},
        {"[\"a\", \"b\"].reduce_rev(|s, x| s + x, \"\")", R"("ba")"},
        {"[[1, 2].some(|x| x > 1), [1, 2].all(|x| x > 1)]", "[true, false]"},
        {"let a = [3, 1, 2]; a.sort(); let b = [3, 1, 2]; b.sort(|x, y| y - x); let c = [\"b\", \"a\"]; c.sort(); [a, "
         "b, c]",
         R"([[1, 2, 3], [3, 2, 1], ["a", "b"]])"},
        {"let a = [3, 1.5, 2]; a.sort_desc(); a", "[3, 2, 1.5]"},
        {"let a = [#{n: 2}, #{n: 1}]; a.sort_by(|x| x.n); a", R"([#{"n": 1}, #{"n": 2}])"},
        {"let a = [1, \"a\"]; a.sort();", "error: Cannot sort an array holding i64 and string without a comparer"},
        {"let a = [1, 1, 2, 2, 1]; a.dedup(); a", "[1, 2, 1]"},
        {"[1, 2, 3].zip([10, 20], |a, b| a + b)", "[11, 22]"},
        {"let a = [1, 2]; a.set(0, 9); a.set(5, 1); [a, a.get(1), a.get(7)]", "[[9, 2], 2, ()]"},
        {"let a = [[1, 2], [3]]; a[0][1] = 5; a[1] += [4]; a", "[[1, 5], [3, 4]]"},
        {"let a = [1, 2]; let b = a; b.push(3); [a, b]", "[[1, 2], [1, 2, 3]]"},
        {"[1, 2].filter(|x| x)", "error: The predicate must return a boolean, found i64"},
        {"let a = [1, 2]; a.push(a.pop()); a", "[1, 2]"},
        {"let a = [1]; a.push({ a = 5; 2 });", "error: Function not found: push (i64, i64)"},
    });
}

// These words are refused by the compiler wherever they stand as a word of their own, even as a
// map key, so the error comes before a line of the script has run.
TEST(RuleLanguage, DisabledKeywordsAreSyntaxErrors) {
    // Text inside a string and longer names such as `printer` are unaffected. `::` after a name
    // like `math` gets its own message, although `global::` is accepted for constants.
    expect_cases({
        {"print(\"x\")", "error: Syntax error: The keyword 'print' is disabled (line 1, column 1)"},
        {"let x = 1; debug(x)", "error: Syntax error: The keyword 'debug' is disabled (line 1, column 12)"},
        {"eval(\"1 + 1\")", "error: Syntax error: The keyword 'eval' is disabled"},
        {"import \"module\" as m;", "error: Syntax error: The keyword 'import' is disabled"},
        {"#{print: 1}", "error: Syntax error: The keyword 'print' is disabled"},
        {"\"print is fine in a string\"", R"("print is fine in a string")"},
        {"let printer = 1; printer", "1"},
        {"math::abs(1)", "error: Syntax error: Modules are not available"},
    });
}

// Reserved words have no meaning in a rule, yet using one as a name is an error, with a message
// different from that of the disabled keywords.
TEST(RuleLanguage, ReservedWordsAreSyntaxErrorsWhereverTheyStand) {
    // The loop variable is a std::string so that `"let " + word` below is string concatenation;
    // two C string pointers cannot be added.
    for (std::string word :
         {"public", "protected", "super", "new",    "use",  "module", "package", "var",     "static",
          "shared", "with",      "is",    "goto",   "exit", "match",  "case",    "default", "void",
          "null",   "nil",       "spawn", "thread", "go",   "sync",   "async",   "await",   "yield"}) {
        SCOPED_TRACE(word);
        // Compared in full, position included, unlike the prefix match in `expect_cases`. "let "
        // takes four characters, so the word starts at column 5.
        EXPECT_EQ(outcome("let " + word + " = 1;"),
                  "error: Syntax error: '" + word + "' is a reserved word (line 1, column 5)");
    }
    // The word is refused in every naming position tried here: parameter, function name, map key,
    // property, method and closure parameter. Quoting it makes it an ordinary key, so `#{"null":
    // 1}["null"]` is 1. Whole words are compared, which leaves `nullable` and `is_new` usable.
    expect_cases({
        {"null", "error: Syntax error: 'null' is a reserved word (line 1, column 1)"},
        {"var x = 1;", "error: Syntax error: 'var' is a reserved word (line 1, column 1)"},
        {"fn f(default) { 1 }", "error: Syntax error: 'default' is a reserved word (line 1, column 6)"},
        {"fn yield() { 1 }", "error: Syntax error: 'yield' is a reserved word"},
        {"#{match: 1}", "error: Syntax error: 'match' is a reserved word"},
        {"let m = #{}; m.case", "error: Syntax error: 'case' is a reserved word"},
        {"[1].is(1)", "error: Syntax error: 'is' is a reserved word"},
        {"let f = |static| 1;", "error: Syntax error: 'static' is a reserved word"},
        {"#{\"null\": 1}[\"null\"]", "1"},
        {"\"null and void\"", R"("null and void")"},
        {"let nullable = 1; let is_new = 2; nullable + is_new", "3"},
    });
}

}  // namespace
}  // namespace brivet::brivet_usage
