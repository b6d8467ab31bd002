#pragma once

// The vendors whose keys Brivet keeps, and the rules that tie a native model
// id to an OpenRouter model id for a vendor.

#include <string>
#include <string_view>

#include "chat_model_mappings/catalog.hpp"
#include "common/result.hpp"

namespace brivet::model_setup {

// The variable name of a vendor's key ("GEMINI_API_KEY" for "Google"), which
// is also its keychain account and its name in a child's environment.
// Compared exactly; anything else is "Unsupported key provider".
Result<std::string> provider_env(std::string_view vendor);

// After an optional leading "~": non-empty, only ASCII letters, digits, "-",
// ".", "/", ":" and "_".
bool valid_model_id(std::string_view id);

// Whether enabling the native id as the OpenRouter id is allowed for the vendor.
Result<void> validate_model_mapping(std::string_view native_id, std::string_view vendor,
                                    std::string_view openrouter_id);

// The mapping rules again, then the first catalog entry with exactly the
// OpenRouter id, which must take and give text.
Result<std::string> resolve_model(const chat_model_mappings::ModelCatalog& catalog, std::string_view native_id,
                                  std::string_view vendor, std::string_view openrouter_id);

}  // namespace brivet::model_setup
