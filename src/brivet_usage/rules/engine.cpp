#include "brivet_usage/rules/engine.hpp"

#include "brivet_usage/rules/evaluator.hpp"
#include "brivet_usage/rules/lexer.hpp"
#include "brivet_usage/rules/parser.hpp"

namespace brivet::brivet_usage::rules {

const Builtin* Engine::find_function(std::string_view name, std::span<const Value> args) const {
    for (const auto& group : groups) {
        for (const auto& builtin : group.functions) {
            if (builtin.name == name && builtin.accepts(args)) return &builtin;
        }
    }
    return nullptr;
}

const Builtin* Engine::find_property(std::string_view name, const Value& object) const {
    for (const auto& group : groups) {
        for (const auto& builtin : group.functions) {
            if (builtin.property && builtin.name == name && builtin.accepts({&object, 1})) return &builtin;
        }
    }
    return nullptr;
}

EngineResult<CompiledScript> compile(const Engine& engine, std::string_view script) {
    LexResult lexed = tokenize(script, engine.disabled_keywords);
    if (!lexed.error.empty()) return EngineError{std::move(lexed.error)};
    ParseResult parsed = parse(std::move(lexed.tokens), engine.limits);
    if (!parsed.program) return EngineError{std::move(parsed.error)};
    return CompiledScript(std::move(parsed.program));
}

EngineResult<Value> run(const Engine& engine, const Program& program, std::vector<Constant> constants) {
    Evaluator evaluator(engine, program);
    return evaluator.run(constants);
}

std::string output_type_mismatch(const Value& value, Type expected) {
    return "Output type incorrect: " + std::string(type_name(value)) + " (expecting " +
           std::string(type_name(expected)) + ")";
}

}  // namespace brivet::brivet_usage::rules

namespace brivet::brivet_usage {

rules::Engine engine() {
    return rules::Engine{
        rules::Limits{},
        {rules::arithmetic_functions(), rules::logic_functions(), rules::basic_string_functions(),
         rules::basic_map_functions(), rules::basic_array_functions()},
        {"import", "eval", "print", "debug"},
    };
}

}  // namespace brivet::brivet_usage
