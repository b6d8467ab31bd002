#pragma once

// Legacy usage rules: a Brivet's usage policy may hold a rule, a short program
// in the rule language that admission runs for every usage request against
// the admission context, bound as the constant `ctx`. Nothing is cached: each
// call builds its own engine and compiles the text again.

#include <string_view>

#include "brivet_usage/rule_decision.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::brivet_usage {

namespace rules {
struct Program;
}

// Policy validation: the rule compiles, or "Invalid usage rule: " and the
// engine's description of the fault.
Result<void> compile_rule(std::string_view rule);

// Admission: the rule's decision for this context (a JSON object), or the
// message that blocks the request ("Invalid rule context.", "Usage rule
// failed; request blocked: ...", "Usage rule returned unknown fields." ...).
Result<RuleDecision> evaluate_rule(std::string_view rule, const Json& context);

// The same for a rule compiled beforehand with rules::compile(engine(), text).
Result<RuleDecision> evaluate_compiled_rule(const rules::Program& rule, const Json& context);

}  // namespace brivet::brivet_usage
