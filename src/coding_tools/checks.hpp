#pragma once

// Whether a coding-tool run still matches what the Brivet's saved
// configuration allows. Called before every run, locally or on an SSH host,
// since the configuration may have changed since the request was made.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coding_tool_access/access.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::coding_tools {

// The tool ("codex" or "claude") is configured for the Brivet, and the model
// (none: the tool's default) is its saved model, or one of `models` of that
// tool when the Brivet allows choosing. `config` is the committed configuration.
Result<void> validate_request(const Json& config, std::string_view tool, const std::optional<std::string>& model,
                              const std::vector<CodingToolModel>& models);

// The access the run asks for is the one saved for the tool. Callers pass
// "workspace-write" when the request names none.
Result<void> validate_access(const Json& config, std::string_view tool, CodingToolAccess access);

}  // namespace brivet::coding_tools
