#include "brivet_usage/legacy_rules.hpp"

#include <variant>

#include "brivet_usage/rules/engine.hpp"
#include "brivet_usage/rules/value_json.hpp"
#include "common/json.hpp"

namespace brivet::brivet_usage {
namespace {

constexpr std::string_view failed = "Usage rule failed; request blocked: ";

std::unexpected<Error> blocked(const std::string& description) { return fail(std::string(failed) + description); }

Result<RuleDecision> decide(const rules::Engine& engine, const rules::Program& program, rules::Value context) {
    std::vector<rules::Constant> scope;
    scope.push_back(rules::Constant{"ctx", std::move(context)});
    auto outcome = rules::run(engine, program, std::move(scope));
    if (const auto* error = std::get_if<rules::EngineError>(&outcome)) return blocked(error->description);
    const rules::Value& value = std::get<rules::Value>(outcome);
    if (!value.is(rules::Type::Map)) return blocked(rules::output_type_mismatch(value, rules::Type::Map));
    auto decision = read_rule_decision(value.as_map());
    if (const auto* message = std::get_if<std::string>(&decision)) return fail(*message);
    return std::get<RuleDecision>(std::move(decision));
}

std::optional<rules::Value> context_value(const Json& context) {
    if (!context.is_object()) return std::nullopt;
    return rules::value_from_json(context);
}

}  // namespace

Result<void> compile_rule(std::string_view rule) {
    auto compiled = rules::compile(engine(), rule);
    if (const auto* error = std::get_if<rules::EngineError>(&compiled)) {
        return fail("Invalid usage rule: " + error->description);
    }
    return {};
}

Result<RuleDecision> evaluate_rule(std::string_view rule, const Json& context) {
    auto value = context_value(context);
    if (!value) return fail("Invalid rule context.");
    rules::Engine rule_engine = engine();
    auto compiled = rules::compile(rule_engine, rule);
    if (const auto* error = std::get_if<rules::EngineError>(&compiled)) return blocked(error->description);
    return decide(rule_engine, *std::get<rules::CompiledScript>(compiled), std::move(*value));
}

Result<RuleDecision> evaluate_compiled_rule(const rules::Program& rule, const Json& context) {
    auto value = context_value(context);
    if (!value) return fail("Invalid rule context.");
    return decide(engine(), rule, std::move(*value));
}

}  // namespace brivet::brivet_usage
