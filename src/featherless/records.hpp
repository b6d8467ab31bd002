#pragma once

// Featherless rules that need no I/O: exact catalog ids and their routes, the
// plan and catalog-entry checks, and the sentences for failing answers.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::featherless {

inline constexpr std::string_view native_prefix = "featherless:";

// The native id must be "featherless:" followed by exactly the catalog id,
// which is a vendor part, "/" and a model part (ASCII letters, digits, "-",
// "." and "_"; neither part empty, "." or ".."), at most 240 bytes.
Result<void> validate_model_mapping(std::string_view native_id, std::string_view featherless_id);

// The catalog id saved for a native id in the loaded mapping object.
Result<std::string> route_from_value(const Json& mapping, std::string_view native_id);

// The plan answer: an object with a non-empty string "id", and an
// "api_access" that is not exactly false.
Result<void> validate_plan(const Json& plan);

// One catalog entry: the same id, available on the plan, active, text in and
// out, and a text-generation model.
Result<void> validate_catalog_model(const Json& entry, std::string_view featherless_id);

// The sentence for a failing chat answer's status.
std::string status_error(std::uint16_t status);

// The sentence for a failing chat answer whose body was JSON: cold models,
// context limits, capacity and concurrency are told apart by the error's code
// or message for the statuses where Featherless reports them.
std::string classified_error(std::uint16_t status, const Json& body);

}  // namespace brivet::featherless
