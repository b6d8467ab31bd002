// Object map functions. Reading and writing properties (`m.a`, `m["a"]`),
// `in`, `+`, `+=` and `==` are part of the language.

#include <cmath>

#include "brivet_usage/rules/builtins.hpp"
#include "common/json_escape.hpp"

namespace brivet::brivet_usage::rules {
namespace {

constexpr TypeMask map_type = of(Type::Map);
constexpr TypeMask text = of(Type::String);
constexpr TypeMask function = of(Type::FnPtr) | of(Type::String);

Eval len(NativeContext&, std::span<Value> args) { return Value::integer(static_cast<std::int64_t>(args[0].size())); }
Eval is_empty(NativeContext&, std::span<Value> args) { return Value::boolean(args[0].size() == 0); }
Eval contains(NativeContext&, std::span<Value> args) {
    return Value::boolean(args[0].as_map().contains(args[1].as_string()));
}

Eval get(NativeContext&, std::span<Value> args) {
    const Value* found = args[0].as_map().find(args[1].as_string());
    return found ? *found : Value();
}

Eval set(NativeContext&, std::span<Value> args) {
    args[0].map_mut().set(args[1].as_string(), args[2]);
    return Value();
}

Eval remove(NativeContext&, std::span<Value> args) { return args[0].map_mut().remove(args[1].as_string()); }

Eval clear(NativeContext&, std::span<Value> args) {
    args[0].map_mut().clear();
    return Value();
}

Eval keys(NativeContext& context, std::span<Value> args) {
    if (!context.charge(args[0].size())) return Eval::unwinding(Unwind::Error);
    Array items;
    items.reserve(args[0].size());
    for (const auto& [key, value] : args[0].as_map()) items.push_back(Value::string(key));
    return Value::array(std::move(items));
}

Eval values(NativeContext& context, std::span<Value> args) {
    if (!context.charge(args[0].size())) return Eval::unwinding(Unwind::Error);
    Array items;
    items.reserve(args[0].size());
    for (const auto& [key, value] : args[0].as_map()) items.push_back(value);
    return Value::array(std::move(items));
}

// Every property of the second map, replacing those of the same name.
Eval mixin(NativeContext& context, std::span<Value> args) {
    if (!context.charge(args[1].size())) return Eval::unwinding(Unwind::Error);
    Map& target = args[0].map_mut();
    for (const auto& [key, value] : args[1].as_map()) target.set(key, value);
    return Value();
}

// Only the properties the first map lacks.
Eval fill_with(NativeContext& context, std::span<Value> args) {
    if (!context.charge(args[1].size())) return Eval::unwinding(Unwind::Error);
    Map& target = args[0].map_mut();
    for (const auto& [key, value] : args[1].as_map()) {
        if (!target.contains(key)) target.set(key, value);
    }
    return Value();
}

// `predicate(key, value)`, which must answer a boolean.
Eval test(NativeContext& context, const Value& predicate, const std::string& key, const Value& value) {
    Eval verdict = context.call(predicate, {Value::string(key), value});
    if (!verdict) return verdict;
    if (!verdict->is(Type::Bool)) {
        return context.fail("The predicate must return a boolean, found " + std::string(type_name(*verdict)));
    }
    return verdict;
}

Eval filter(NativeContext& context, std::span<Value> args) {
    Map kept;
    for (const auto& [key, value] : args[0].as_map()) {
        Eval verdict = test(context, args[1], key, value);
        if (!verdict) return verdict;
        if (verdict->as_bool()) kept.set(key, value);
    }
    return Value::map(std::move(kept));
}

Eval map(NativeContext& context, std::span<Value> args) {
    Map mapped;
    mapped.reserve(args[0].size());
    for (const auto& [key, value] : args[0].as_map()) {
        Eval result = context.call(args[1], {Value::string(key), value});
        if (!result) return result;
        mapped.set(key, result.take());
    }
    return Value::map(std::move(mapped));
}

// Splits the map by the predicate: the object keeps one side, the call
// returns the other.
Eval split_by(NativeContext& context, std::span<Value> args, bool keep_matches) {
    Map kept, removed;
    Value original = args[0];
    for (const auto& [key, value] : original.as_map()) {
        Eval verdict = test(context, args[1], key, value);
        if (!verdict) return verdict;
        (verdict->as_bool() == keep_matches ? kept : removed).set(key, value);
    }
    args[0] = Value::map(std::move(kept));
    return Value::map(std::move(removed));
}

Eval retain(NativeContext& context, std::span<Value> args) { return split_by(context, args, true); }
Eval drain(NativeContext& context, std::span<Value> args) { return split_by(context, args, false); }

void append_json(std::string& out, const Value& value, std::size_t& visited) {
    ++visited;
    switch (value.type()) {
        case Type::Unit: out += "null"; return;
        case Type::Bool: out += value.as_bool() ? "true" : "false"; return;
        case Type::Int: out += std::to_string(value.as_int()); return;
        case Type::Float: out += std::isfinite(value.as_float()) ? float_text(value.as_float()) : "null"; return;
        case Type::String: json::append_quoted_bytes(out, value.as_string()); return;
        case Type::Array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.as_array()) {
                if (!first) out += ',';
                first = false;
                append_json(out, item, visited);
            }
            out += ']';
            return;
        }
        case Type::Map: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.as_map()) {
                if (!first) out += ',';
                first = false;
                json::append_quoted_bytes(out, key);
                out += ':';
                append_json(out, item, visited);
            }
            out += '}';
            return;
        }
        default:
            // Characters, ranges and function pointers have no JSON form: their text stands in.
            json::append_quoted_bytes(out, display_text(value));
            return;
    }
}

Eval to_json(NativeContext& context, std::span<Value> args) {
    std::string out;
    std::size_t visited = 0;
    append_json(out, args[0], visited);
    if (!context.charge(visited)) return Eval::unwinding(Unwind::Error);
    return Value::string(std::move(out));
}

constexpr Builtin functions[] = {
    pure("len", len, {map_type}),
    pure("is_empty", is_empty, {map_type}),
    pure("contains", contains, {map_type, text}),
    pure("get", get, {map_type, text}),
    mutating("set", set, {map_type, text, any_type}),
    mutating("remove", remove, {map_type, text}),
    mutating("clear", clear, {map_type}),
    pure("keys", keys, {map_type}),
    pure("values", values, {map_type}),
    mutating("mixin", mixin, {map_type, map_type}),
    mutating("fill_with", fill_with, {map_type, map_type}),
    pure("filter", filter, {map_type, function}),
    pure("map", map, {map_type, function}),
    mutating("retain", retain, {map_type, function}),
    mutating("drain", drain, {map_type, function}),
    pure("to_json", to_json, {map_type}),
};

}  // namespace

FunctionGroup basic_map_functions() { return {"basic object map", functions}; }

}  // namespace brivet::brivet_usage::rules
