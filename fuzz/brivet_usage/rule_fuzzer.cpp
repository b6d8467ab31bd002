// Feeds arbitrary text to the usage rule compiler and, when it compiles, to
// the evaluator with a realistic `ctx`. Any crash, sanitizer report, hang or
// runaway memory is a fault: every rule must end quickly within its limits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "brivet_usage/rule_decision.hpp"
#include "brivet_usage/rules/engine.hpp"
#include "brivet_usage/rules/value_json.hpp"
#include "common/json.hpp"

namespace {

// A realistic context, plus bulk data beyond the size limits (as an event may
// carry), so that working on oversized values gets explored too.
const brivet::brivet_usage::rules::Value& context() {
    static const auto value = *brivet::brivet_usage::rules::value_from_json([] {
        auto json = brivet::Json::parse(R"({
        "action": "model", "brivetId": "b-1", "channelId": "", "conversationKind": "direct",
        "event": {"brivetId": "b-1", "id": "req-1", "target": "openrouter/gpt", "type": "brivet.model.requested",
                  "version": 1, "messages": [{"role": "user", "content": "hello"}, {"role": "assistant", "content": "hi"}]},
        "eventType": "", "inputTokens": 600, "maxOutputTokens": 4096, "now": 1700000000, "target": "openrouter/gpt",
        "usage": {"cliRunsHour": 0, "events": 12, "eventsHour": 3, "tokens": 250000, "tokensHour": 42000},
        "version": 1
    })");
        json["bulk"]["text"] = std::string(20'000, 'x');
        for (int i = 0; i < 300; ++i) json["bulk"]["items"].push_back(i);
        for (int i = 0; i < 100; ++i) json["bulk"]["fields"]["f" + std::to_string(i)] = i;
        return json;
    }());
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace rules = brivet::brivet_usage::rules;
    std::string_view script(reinterpret_cast<const char*>(data), size);
    rules::Engine engine = brivet::brivet_usage::engine();
    auto compiled = rules::compile(engine, script);
    if (!std::holds_alternative<rules::CompiledScript>(compiled)) return 0;
    auto result = rules::run(engine, *std::get<rules::CompiledScript>(compiled), {{"ctx", context()}});
    if (const auto* value = std::get_if<rules::Value>(&result); value && value->is(rules::Type::Map)) {
        brivet::brivet_usage::read_rule_decision(value->as_map());
    }
    return 0;
}
