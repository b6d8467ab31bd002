#pragma once

#include <algorithm>
#include <string_view>

namespace brivet::agent_runs {

// The ids of job runs carry this prefix; the panel keeps it for them.
inline constexpr std::string_view job_run_prefix = "chief-job-";

// Non-empty, ASCII letters, digits, "-" and "_" only: safe as a file name.
inline bool is_valid_run_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace brivet::agent_runs
