#pragma once

#include <optional>

#include "brivet_usage/rules/value.hpp"
#include "common/json_fwd.hpp"

namespace brivet::brivet_usage::rules {

// A JSON document as a value: objects become maps, arrays arrays, strings
// strings, true and false booleans, integers that fit 64 signed bits
// integers, other numbers floats, null `()`. Nothing when a string is not
// UTF-8, a key repeats or the nesting is deeper than any real document's.
std::optional<Value> value_from_json(const Json& json);

}  // namespace brivet::brivet_usage::rules
