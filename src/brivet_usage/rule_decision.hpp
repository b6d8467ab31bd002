#pragma once

// What a legacy usage rule decided, read from the object map it returned.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "brivet_usage/rules/value.hpp"

namespace brivet::brivet_usage {

struct RuleDecision {
    bool admitted = false;
    // Admitted: the most output tokens a model request may use, when the rule sets one.
    std::optional<std::uint64_t> output_cap;
    // Refused: the message the request fails with.
    std::string refusal;

    static RuleDecision admit(std::optional<std::uint64_t> cap) { return RuleDecision{true, cap, {}}; }
    static RuleDecision refuse(std::string message) { return RuleDecision{false, std::nullopt, std::move(message)}; }
    bool operator==(const RuleDecision&) const = default;
};

// The decision in a rule's map, or the message that blocks the request when
// the map is not a decision.
std::variant<RuleDecision, std::string> read_rule_decision(const rules::Map& result);

}  // namespace brivet::brivet_usage
