// Every limit holds at its boundary: the last allowed step passes, the next fails.

#include <gtest/gtest.h>

#include <chrono>

#include "brivet_usage/legacy_rules.hpp"
#include "brivet_usage/rule_test_support.hpp"
#include "support/timing.hpp"

namespace brivet::brivet_usage {
namespace {

using testing::outcome;

// Generates scripts of an exact size and checks that a rule at a limit still works while one step
// more fails with the message for that limit. Limits on functions and nesting appear as syntax
// errors, before the rule runs; those on variables, call depth, operations and value sizes appear
// as plain errors. Small builders turn a count into a script, which goes to `compile_rule` or, for
// its result as text, to `outcome`. Tests with endless loops or huge inputs also bound the elapsed
// time, since a limit that is reached too slowly would be of little use.
std::string functions(int count) {
    std::string script;
    for (int i = 0; i < count; ++i) script += "fn f" + std::to_string(i) + "() { " + std::to_string(i) + " }\n";
    return script + "#{ allow: true }";
}

// `depth` levels of nesting: each pair of parentheses is one operand level.
std::string parentheses(int depth) {
    // The innermost 1 is a level itself, so there is one pair fewer than `depth`, which must be at
    // least 1: a negative count would turn into a huge size. With 33 there are 32 opening
    // parentheses and the 1 stands at column 33, where the error is reported.
    return std::string(static_cast<std::size_t>(depth - 1), '(') + "1" +
           std::string(static_cast<std::size_t>(depth - 1), ')');
}

std::string variables(int count) {
    std::string script;
    for (int i = 0; i < count; ++i) script += "let v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return script + "#{ allow: true }";
}

TEST(RuleLimits, SixteenFunctionsCompileAndSeventeenDoNot) {
    EXPECT_TRUE(compile_rule(functions(16)).has_value());
    auto result = compile_rule(functions(17));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error().sentence,
        "Invalid usage rule: Syntax error: Too many functions: no more than 16 may be defined (line 17, column 1)");
}

TEST(RuleLimits, NestingOf32PassesAnd33Fails) {
    EXPECT_EQ(outcome(parentheses(32)), "1");
    EXPECT_EQ(outcome(parentheses(33)),
              "error: Syntax error: Expression nested too deeply: more than 32 levels (line 1, column 33)");
    // Function bodies are measured from their own top level.
    EXPECT_EQ(outcome("fn f() { " + parentheses(32) + " } f()"), "1");
    EXPECT_TRUE(outcome("fn f() { " + parentheses(33) + " } f()")
                    .starts_with("error: Syntax error: Expression nested too deeply"));
    // Long chains of one operator are not nesting.
    std::string sum = "1";
    // The starting 1 plus 2000 additions gives 2001, which also shows that a chain this long fits
    // in the operations limit.
    for (int i = 0; i < 2000; ++i) sum += " + 1";
    EXPECT_EQ(outcome(sum), "2001");
    std::string branches = "let x = 50; if x == 0 { 0 }";
    // The chain tests x against 0 to 99 and x is 50, so half of the branches are passed before one
    // matches.
    for (int i = 1; i < 100; ++i) branches += " else if x == " + std::to_string(i) + " { " + std::to_string(i) + " }";
    EXPECT_EQ(outcome(branches), "50");
}

// A parser that recursed without a bound could use up the native stack and crash the process, so
// 5000 levels must end in an ordinary error for every construct that can contain itself. Prefix
// forms such as `-` and `|| ` have no closing part.
TEST(RuleLimits, DeepNestingOfAnyKindStopsTheParser) {
    struct Nest {
        std::string_view open, close;
    };
    for (const auto& nest : std::initializer_list<Nest>{
             {"[", "]"}, {"{", "}"}, {"-", ""}, {"!", ""}, {"#{a:", "}"}, {"f(", ")"}, {"`${", "}`"}, {"|| ", ""}}) {
        SCOPED_TRACE(nest.open);
        std::string script;
        for (int i = 0; i < 5000; ++i) script += nest.open;
        script += "1";
        for (int i = 0; i < 5000; ++i) script += nest.close;
        EXPECT_TRUE(outcome(script).starts_with("error: Syntax error: Expression nested too deeply"));
    }
    // A chain of property accesses counts as nesting, unlike the chain of `+`. x is never
    // declared, but the parser gives up before that could matter.
    std::string chain = "x";
    for (int i = 0; i < 5000; ++i) chain += ".a";
    EXPECT_TRUE(outcome(chain).starts_with("error: Syntax error: Expression nested too deeply"));
}

TEST(RuleLimits, SixtyFourVariablesIncludingCtx) {
    Json context = testing::sample_context();
    EXPECT_EQ(outcome(variables(63), &context), R"(#{"allow": true})");
    EXPECT_EQ(outcome(variables(64), &context), "error: Too many variables: more than 64 (line 64, column 1)");
    // Variables of finished blocks no longer count.
    EXPECT_EQ(outcome("let total = 0; for i in 0..500 { let a = i; let b = a; total += b; } total", &context),
              "124750");
}

TEST(RuleLimits, CallDepthOf16) {
    // `down(n)` makes n + 1 nested calls, so 15 is the last argument that fits. Column 41 is the
    // inner `down`, the call that goes too deep.
    const std::string depth = "fn down(n) { if n == 0 { 0 } else { 1 + down(n - 1) } } ";
    EXPECT_EQ(outcome(depth + "down(15)"), "15");  // 16 calls deep
    EXPECT_EQ(outcome(depth + "down(16)"),
              "error: Stack overflow: functions called more than 16 deep (line 1, column 41)");
    EXPECT_TRUE(outcome("fn forever() { forever() } forever()").starts_with("error: Stack overflow"));
    // Closures count as calls too, and try/catch cannot swallow the limit.
    EXPECT_TRUE(outcome("let f = 0; f = |n| f.call(n + 1); try { f.call(0) } catch { \"caught\" }")
                    .starts_with("error: Stack overflow"));
}

// Empty bodies and empty loops must use up operations too, or they would spin without reaching the
// limit. In the last script a `catch` that could trap the limit would return 1, so the expected
// error shows that it cannot.
TEST(RuleLimits, OperationsLimitStopsEndlessLoops) {
    for (std::string_view endless : {"loop { }", "while true { }", "let i = 0; loop { i += 1; }", "do { } while true;",
                                     "for i in 0..9223372036854775807 { }", "try { loop { } } catch { 1 }"}) {
        SCOPED_TRACE(endless);
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(outcome(endless).starts_with("error: Too many operations: the limit is 10000"));
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  brivet::testing::time_bound(std::chrono::milliseconds(200)));
    }
    // A bounded loop of realistic size stays well inside.
    EXPECT_EQ(outcome("let sum = 0; for i in 0..1000 { sum += i; } sum"), "499500");
}

TEST(RuleLimits, SizesOfStringsArraysAndMaps) {
    // The scripts are built by concatenation, so the struct owns its strings; views of those
    // temporaries would dangle once the list is complete.
    struct Case {
        std::string script;
        std::string expected;
    };
    // 8000 + 8000 bytes is exactly the limit and passes; the two quotes added by `to_debug`, or
    // one more "x", go over it. `a = [a, a]` has two elements at the top, so the array limit does
    // not stop it, but its contents double each round and the operations limit does.
    for (const auto& c : std::initializer_list<Case>{
             {"let s = \"" + std::string(8000, 'a') + "\"; (s + s).to_debug().len",
              "error: String too large: more than 16000 bytes"},
             {"let s = \"" + std::string(8000, 'a') + "\"; let t = s + s; t == s + s", "true"},
             {"let s = \"" + std::string(8000, 'a') + "\"; s += s; s += \"x\";",
              "error: String too large: more than 16000 bytes"},
             {"let s = \"x\"; loop { s += s; }", "error: String too large: more than 16000 bytes"},
             {"let a = []; a.pad(256, 0); a.len", "256"},
             {"let a = []; a.pad(257, 0);", "error: Array too large: more than 256 elements"},
             {"let a = []; for i in 0..256 { a.push(i); } a.len", "256"},
             {"let a = []; for i in 0..257 { a.push(i); } a.len", "error: Array too large: more than 256 elements"},
             {"let a = []; a.pad(200, 0); a += a;", "error: Array too large: more than 256 elements"},
             {"let a = []; a.pad(200, 0); a + a", "error: Array too large: more than 256 elements"},
             {"let a = [0]; loop { a = [a, a]; }", "error: Too many operations"},
             {"let m = #{}; for i in 0..64 { m[`k${i}`] = i; } m.len()", "64"},
             {"let m = #{}; for i in 0..65 { m[`k${i}`] = i; } m.len()",
              "error: Object map too large: more than 64 properties"},
             {"let m = #{}; for i in 0..70 { let one = #{}; one[`k${i}`] = i; m += one; }",
              "error: Object map too large: more than 64 properties"},
         }) {
        // Scripts and results can be thousands of characters long, so both are cut before they go
        // into a failure message.
        SCOPED_TRACE(c.script.substr(0, 80));
        std::string actual = outcome(c.script);
        EXPECT_TRUE(actual.starts_with(c.expected)) << actual.substr(0, 200);
    }
}

TEST(RuleLimits, LargeContextValuesCostInProportionToTheirSize) {
    // The context is not the rule's to size: an event may carry a megabyte of
    // text. Working on it must use up the operations limit, not unbounded time.
    Json context = testing::sample_context();
    // The two texts have the same length and differ in their last byte, so neither the length nor
    // an early mismatch can settle a comparison. This one holds no "b", which makes the search in
    // the fourth case read to its end.
    context["event"]["text"] = std::string(1'000'000, 'a');
    context["event"]["other"] = std::string(999'999, 'a') + "b";
    struct Case {
        std::string_view rule;
        std::string_view error;
    };
    // The context text may be larger than a string a rule makes itself. Changing one character of
    // a copy creates such a string, and a million bytes is over its limit of 16000.
    for (const auto& c : std::initializer_list<Case>{
             {"loop { let c = ctx.event.text[-1]; }", "error: Too many operations"},
             {"loop { let same = ctx.event.text == ctx.event.other; }", "error: Too many operations"},
             {"loop { let before = ctx.event.text < ctx.event.other; }", "error: Too many operations"},
             {"loop { let found = \"b\" in ctx.event.text; }", "error: Too many operations"},
             {"let copy = ctx.event; copy.text[0] = 'x';", "error: String too large"},
         }) {
        SCOPED_TRACE(c.rule);
        auto start = std::chrono::steady_clock::now();
        std::string actual = outcome(c.rule, &context);
        EXPECT_TRUE(actual.starts_with(c.error)) << actual;
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  brivet::testing::time_bound(std::chrono::milliseconds(500)));
    }
    // Reading it is cheap.
    EXPECT_EQ(outcome("let t = ctx.event.text; type_of(t)", &context), R"("string")");
}

}  // namespace
}  // namespace brivet::brivet_usage
