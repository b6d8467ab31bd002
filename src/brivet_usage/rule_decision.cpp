#include "brivet_usage/rule_decision.hpp"

namespace brivet::brivet_usage {
namespace {

// A refusal reason is cut to this many characters.
constexpr std::size_t max_reason_characters = 1000;

std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count && offset < text.size(); ++i) rules::next_character(text, offset);
    return text.substr(0, offset);
}

}  // namespace

std::variant<RuleDecision, std::string> read_rule_decision(const rules::Map& result) {
    for (const auto& [key, value] : result) {
        if (key != "allow" && key != "reason" && key != "maxOutputTokens") return "Usage rule returned unknown fields.";
    }
    const rules::Value* allow = result.find("allow");
    if (!allow || !allow->is(rules::Type::Bool)) return "Usage rule must return #{ allow: true/false }.";
    if (!allow->as_bool()) {
        const rules::Value* reason = result.find("reason");
        if (reason && reason->is(rules::Type::String)) {
            return RuleDecision::refuse(first_characters(reason->as_string(), max_reason_characters));
        }
        return RuleDecision::refuse("Denied by local usage rule.");
    }
    const rules::Value* cap = result.find("maxOutputTokens");
    if (!cap) return RuleDecision::admit(std::nullopt);
    if (!cap->is(rules::Type::Int)) return "Rule maxOutputTokens must be a nonnegative integer.";
    if (cap->as_int() < 0) return "Rule maxOutputTokens must be nonnegative.";
    return RuleDecision::admit(static_cast<std::uint64_t>(cap->as_int()));
}

}  // namespace brivet::brivet_usage
