// Compiling a legacy rule for policy validation and evaluating it for admission.

#include "brivet_usage/legacy_rules.hpp"

#include <gtest/gtest.h>

#include "brivet_usage/rule_test_support.hpp"
#include "brivet_usage/rules/engine.hpp"

namespace brivet::brivet_usage {
namespace {

using testing::verdict;

struct Case {
    std::string script;
    std::string expected;  // exact, or a prefix when it ends with "..."
};

void expect_verdicts(const std::vector<Case>& cases, const Json& context = testing::sample_context()) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string actual = verdict(evaluate_rule(c.script, context));
        if (c.expected.ends_with("...")) {
            EXPECT_TRUE(actual.starts_with(c.expected.substr(0, c.expected.size() - 3))) << actual;
        } else {
            EXPECT_EQ(actual, c.expected);
        }
    }
}

TEST(LegacyRules, ResultMapBecomesTheDecision) {
    expect_verdicts({
        {"#{ allow: true }", "admit"},
        {"#{ allow: true, maxOutputTokens: 100 }", "admit, cap 100"},
        {"#{ allow: true, maxOutputTokens: 0 }", "admit, cap 0"},
        {"#{ allow: true, reason: 42 }", "admit"},
        {"#{ allow: true, maxOutputTokens: -1 }", "fail: Rule maxOutputTokens must be nonnegative."},
        {"#{ allow: true, maxOutputTokens: 1.5 }", "fail: Rule maxOutputTokens must be a nonnegative integer."},
        {"#{ allow: true, maxOutputTokens: \"100\" }", "fail: Rule maxOutputTokens must be a nonnegative integer."},
        {"#{ allow: true, maxOutputTokens: () }", "fail: Rule maxOutputTokens must be a nonnegative integer."},
        {"#{ allow: false, maxOutputTokens: -1 }", "refuse: Denied by local usage rule."},
        {"#{ allow: false, reason: 42 }", "refuse: Denied by local usage rule."},
        {"#{ allow: false, reason: \"Too many tokens this hour\" }", "refuse: Too many tokens this hour"},
        {"#{ allow: false, reason: \"\" }", "refuse: "},
        {"#{ allow: false }", "refuse: Denied by local usage rule."},
        {"#{ allow: \"true\" }", "fail: Usage rule must return #{ allow: true/false }."},
        {"#{ reason: \"no allow\" }", "fail: Usage rule must return #{ allow: true/false }."},
        {"#{}", "fail: Usage rule must return #{ allow: true/false }."},
        {"#{ allow: true, extra: 1 }", "fail: Usage rule returned unknown fields."},
        {"#{ allow: \"yes\", Allow: true }", "fail: Usage rule returned unknown fields."},
        {"true", "fail: Usage rule failed; request blocked: Output type incorrect: bool (expecting map)"},
        {"42", "fail: Usage rule failed; request blocked: Output type incorrect: i64 (expecting map)"},
        {"", "fail: Usage rule failed; request blocked: Output type incorrect: () (expecting map)"},
        {"return #{ allow: false, reason: \"early\" }; #{ allow: true }", "refuse: early"},
    });
}

TEST(LegacyRules, ReasonIsCutToItsFirstThousandCharacters) {
    std::string accented;
    for (int i = 0; i < 1200; ++i) accented += "é";
    auto result = evaluate_rule("#{ allow: false, reason: \"" + accented + "\" }", testing::sample_context());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->refusal, accented.substr(0, 2000));  // 1,000 two-byte characters

    std::string exact(1000, 'x');
    result = evaluate_rule("#{ allow: false, reason: \"" + exact + "\" }", testing::sample_context());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->refusal, exact);
}

TEST(LegacyRules, RuleReadsTheContext) {
    Json small = testing::sample_context();
    Json large = testing::sample_context();
    large["inputTokens"] = 1500;
    const std::string rule = "#{ allow: ctx.inputTokens < 1000 }";
    EXPECT_EQ(verdict(evaluate_rule(rule, small)), "admit");
    EXPECT_EQ(verdict(evaluate_rule(rule, large)), "refuse: Denied by local usage rule.");

    expect_verdicts({
        {"#{ allow: ctx.event.missing == () }", "admit"},
        {"#{ allow: ctx.event.type == \"brivet.model.requested\" && ctx.usage.tokensHour == 42000 }", "admit"},
        {"#{ allow: undeclared }",
         "fail: Usage rule failed; request blocked: Variable not found: undeclared (line 1, column 11)"},
        {"ctx = #{}; #{ allow: true }",
         "fail: Usage rule failed; request blocked: Cannot modify constant 'ctx' (line 1, column 1)"},
        {"ctx.usage.tokensHour = 0; #{ allow: true }",
         "fail: Usage rule failed; request blocked: Cannot modify constant 'ctx'..."},
        {"ctx.usage.clear(); #{ allow: true }",
         "fail: Usage rule failed; request blocked: Cannot modify constant 'ctx'..."},
        {"let copy = ctx.usage; copy.clear(); #{ allow: ctx.usage.len() == 5 && copy.is_empty() }", "admit"},
        {"throw \"quota\";", "fail: Usage rule failed; request blocked: Runtime error: quota (line 1, column 1)"},
        {"#{ allow: false, reason: \"Used \" + ctx.usage.tokensHour }",
         "fail: Usage rule failed; request blocked: Operator '+' is not defined for string and i64 (line 1, column "
         "34)"},
        {"#{ allow: false, reason: `Used ${ctx.usage.tokensHour}` }", "refuse: Used 42000"},
        {"#{ allow: true",
         "fail: Usage rule failed; request blocked: Syntax error: Expecting '}', found the end of the script (line 1, "
         "column 15)"},
        {"print(1); #{ allow: true }",
         "fail: Usage rule failed; request blocked: Syntax error: The keyword 'print' is disabled (line 1, column 1)"},
    });
}

TEST(LegacyRules, ContextConvertsAsJsonReads) {
    Json context = Json::parse(R"({"i": -3, "f": 1.5, "big": 18446744073709551615, "n": null, "b": false,
                                   "list": [1, "two", [3]], "nested": {"k": "v"}})");
    auto result = evaluate_rule(R"rule(
        let types = [type_of(ctx.i), type_of(ctx.f), type_of(ctx.big), type_of(ctx.n), type_of(ctx.b),
                     type_of(ctx.list), type_of(ctx.list[2]), type_of(ctx.nested)];
        #{ allow: types == ["i64", "f64", "f64", "()", "bool", "array", "array", "map"] && ctx.nested.k == "v" }
    )rule",
                                context);
    EXPECT_EQ(verdict(result), "admit");

    EXPECT_EQ(verdict(evaluate_rule("#{ allow: true }", Json::array())), "fail: Invalid rule context.");
    Json bad_text = Json::object();
    bad_text["text"] = std::string("\xff\xfe");
    EXPECT_EQ(verdict(evaluate_rule("#{ allow: true }", bad_text)), "fail: Invalid rule context.");
}

TEST(LegacyRules, ValidationOnlyCompiles) {
    EXPECT_TRUE(compile_rule("").has_value());
    EXPECT_TRUE(compile_rule("  \n\t ").has_value());
    EXPECT_TRUE(compile_rule("#{ allow: ctx.inputTokens < 1000 }").has_value());
    // No variable exists while compiling: assigning to ctx, or naming anything, passes.
    EXPECT_TRUE(compile_rule("ctx = 1; #{ allow: whatever }").has_value());
    struct Invalid {
        std::string_view rule;
        std::string_view sentence;
    };
    for (const auto& c : std::initializer_list<Invalid>{
             {"print(\"hi\")", "Invalid usage rule: Syntax error: The keyword 'print' is disabled (line 1, column 1)"},
             {"let x = eval(\"1\");",
              "Invalid usage rule: Syntax error: The keyword 'eval' is disabled (line 1, column 9)"},
             {"\n  debug(ctx)", "Invalid usage rule: Syntax error: The keyword 'debug' is disabled (line 2, column 3)"},
             {"import \"x\" as y;",
              "Invalid usage rule: Syntax error: The keyword 'import' is disabled (line 1, column 1)"},
             {"#{ allow: }",
              "Invalid usage rule: Syntax error: Expecting an expression, found '}' (line 1, column 11)"},
             {"let null = ctx.missing; #{ allow: true }",
              "Invalid usage rule: Syntax error: 'null' is a reserved word (line 1, column 5)"},
             {"const CAP = 100;\nCAP = 200;\n#{ allow: true, maxOutputTokens: CAP }",
              "Invalid usage rule: Syntax error: Cannot assign to constant 'CAP' (line 2, column 1)"},
         }) {
        SCOPED_TRACE(c.rule);
        auto result = compile_rule(c.rule);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().sentence, c.sentence);
    }
}

TEST(LegacyRules, CompiledRuleEvaluatesLikeItsText) {
    auto compiled = rules::compile(engine(), "#{ allow: ctx.usage.tokensHour < 50000, maxOutputTokens: 512 }");
    ASSERT_TRUE(std::holds_alternative<rules::CompiledScript>(compiled));
    const rules::Program& program = *std::get<rules::CompiledScript>(compiled);
    Json context = testing::sample_context();
    EXPECT_EQ(verdict(evaluate_compiled_rule(program, context)), "admit, cap 512");
    context["usage"]["tokensHour"] = 60000;
    EXPECT_EQ(verdict(evaluate_compiled_rule(program, context)), "refuse: Denied by local usage rule.");
    EXPECT_EQ(verdict(evaluate_compiled_rule(program, Json(nullptr))), "fail: Invalid rule context.");
}

}  // namespace
}  // namespace brivet::brivet_usage
