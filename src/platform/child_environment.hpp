#pragma once

// Environments for child processes: ours, with a few variables replaced.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivet::process {

// Replaces the variable's entry ("NAME=value") or adds one at the end.
void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value);

// This process's environment with the given variables set.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace brivet::process
