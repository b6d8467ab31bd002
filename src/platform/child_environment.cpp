#include "platform/child_environment.hpp"

#include <unistd.h>  // environ

namespace brivet::process {

void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (auto& existing : environment) {
        if (existing.size() > name.size() && existing.starts_with(name) && existing[name.size()] == '=') {
            existing = std::move(entry);
            return;
        }
    }
    environment.push_back(std::move(entry));
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    for (const auto& [name, value] : overrides) set_variable(environment, name, value);
    return environment;
}

}  // namespace brivet::process
