#pragma once

// Strict reading of JSON text and of typed values inside it. Every fault is
// described in one line ("invalid type: integer `5`, expected a string"), so
// callers can either show it or replace it with their own sentence.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"

namespace brivet::json {

using Fault = std::string;

template <class T>
using Read = std::expected<T, Fault>;

// Parses one JSON document. Refuses duplicate object keys, trailing data (a
// NUL byte included), invalid UTF-8 and nesting deeper than 512 levels;
// reports the first fault.
Read<Json> parse_strict(std::string_view text);

// Reads text from outside whose shape is checked afterwards, as a general
// JSON reader does (a repeated key keeps its last value), but with the strict
// reader's limits: no trailing data, no NUL byte, at most 512 levels deep, so
// hostile nesting cannot exhaust the stack of whatever walks the value later.
Read<Json> parse_permissive(std::string_view text);

// How a value shows up in a fault description: "integer `5`", "string \"a\"".
std::string describe(const Json& value);
Fault invalid_type(const Json& value, std::string_view expected);

// Scalar readers. Integers must be JSON integers: 1.0 and 1e3 are refused.
Read<std::string> read_string(const Json& value);
Read<bool> read_bool(const Json& value);
Read<std::uint64_t> read_u64(const Json& value);
Read<std::int64_t> read_i64(const Json& value);
Read<double> read_number(const Json& value);

// An object whose keys are checked against a fixed list before any field is
// read, so a record with an unknown key is refused as a whole.
class StrictObject {
public:
    static Read<StrictObject> open(const Json& value, std::string_view what,
                                   std::initializer_list<std::string_view> allowed);

    // Present and not null.
    Read<const Json*> required(std::string_view key) const;
    // Absent and null both read as nothing.
    const Json* optional(std::string_view key) const;

    Read<std::string> string(std::string_view key) const;
    Read<std::optional<std::string>> optional_string(std::string_view key) const;
    Read<bool> boolean(std::string_view key) const;
    Read<std::uint64_t> u64(std::string_view key) const;
    Read<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    Read<std::int64_t> i64(std::string_view key) const;

    const Json& value() const { return *value_; }

private:
    explicit StrictObject(const Json* value) : value_(value) {}
    const Json* value_;
};

}  // namespace brivet::json
