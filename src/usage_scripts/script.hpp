#pragma once

// A usage script as a Brivet's usage policy stores it, its checks, and the
// decision it answers with. Pure records: no files, no processes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace brivet::usage_scripts {

inline constexpr std::uint64_t default_timeout_ms = 2000;

// The programmable gate that runs outside the process: the user's source and
// the interpreter that runs it. The executable is used exactly as given.
struct UsageScript {
    std::string executable;  // an absolute path, or a bare name looked up on the search path
    std::vector<std::string> args;
    std::string source;
    std::uint64_t timeout_ms = default_timeout_ms;

    // One sentence for every fault, so the user knows what a usable script is.
    Result<void> validate() const;

    bool operator==(const UsageScript&) const = default;
};

// {"executable", "args"?, "source", "timeoutMs"?}: unknown keys refused,
// absent or null optional keys take their defaults.
json::Read<UsageScript> read_usage_script(const Json& value);

// What a script answered on its standard output.
struct ScriptDecision {
    bool allow = false;
    std::optional<std::string> reason;               // the refusal, when it gives one
    std::optional<std::uint64_t> max_output_tokens;  // lowers a model request's allowance

    bool operator==(const ScriptDecision&) const = default;
};

// The whole output must be exactly one decision object, white space around
// it allowed; its reason and allowance within their limits.
Result<ScriptDecision> parse_decision(std::string_view output);

}  // namespace brivet::usage_scripts
