#pragma once

// Runs scripts through the usage rule engine for tests: the script's value in
// its debug form ("42", "\"a\"", "#{\"allow\": true}"), or "error: " and the
// engine's description. Also what admission gets back from a rule, in one
// comparable line.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivet_usage/rule_decision.hpp"
#include "brivet_usage/rules/engine.hpp"
#include "brivet_usage/rules/value_json.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet::brivet_usage::testing {

inline std::string outcome(std::string_view script, const Json* context = nullptr) {
    rules::Engine rule_engine = engine();
    auto compiled = rules::compile(rule_engine, script);
    if (const auto* error = std::get_if<rules::EngineError>(&compiled)) return "error: " + error->description;
    std::vector<rules::Constant> scope;
    if (context) scope.push_back({"ctx", *rules::value_from_json(*context)});
    auto result = rules::run(rule_engine, *std::get<rules::CompiledScript>(compiled), std::move(scope));
    if (const auto* error = std::get_if<rules::EngineError>(&result)) return "error: " + error->description;
    return rules::debug_text(std::get<rules::Value>(result));
}

// What admission gets back, in one comparable line.
inline std::string verdict(const Result<RuleDecision>& result) {
    if (!result) return "fail: " + result.error().sentence;
    if (!result->admitted) return "refuse: " + result->refusal;
    if (result->output_cap) return "admit, cap " + std::to_string(*result->output_cap);
    return "admit";
}

// An admission context as admission builds it, keys in byte order.
inline Json sample_context() {
    return Json::parse(R"({
        "action": "model",
        "brivetId": "b-1",
        "channelId": "",
        "conversationKind": "direct",
        "event": {"brivetId": "b-1", "id": "req-1", "target": "openrouter/gpt", "type": "brivet.model.requested", "version": 1},
        "eventType": "",
        "inputTokens": 600,
        "maxOutputTokens": 4096,
        "now": 1700000000,
        "target": "openrouter/gpt",
        "usage": {"cliRunsHour": 0, "events": 12, "eventsHour": 3, "tokens": 250000, "tokensHour": 42000},
        "version": 1
    })");
}

}  // namespace brivet::brivet_usage::testing
