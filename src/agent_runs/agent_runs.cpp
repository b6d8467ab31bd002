#include "agent_runs/agent_runs.hpp"

namespace brivet {
namespace {

constexpr const char* poisoned = "poisoned lock: another task failed inside";

}  // namespace

Result<void> AgentRuns::insert(const std::string& run_id, std::shared_ptr<RunProcess> process) {
    auto runs = runs_.lock();
    if (!runs) return fail(poisoned);
    (**runs)[run_id] = std::move(process);
    return {};
}

Result<std::shared_ptr<RunProcess>> AgentRuns::find(std::string_view run_id) {
    auto runs = runs_.lock();
    if (!runs) return fail(poisoned);
    auto found = (*runs)->find(run_id);
    if (found == (*runs)->end()) return std::shared_ptr<RunProcess>();
    return found->second;
}

Result<std::vector<std::shared_ptr<RunProcess>>> AgentRuns::processes() {
    auto runs = runs_.lock();
    if (!runs) return fail(poisoned);
    std::vector<std::shared_ptr<RunProcess>> all;
    for (const auto& [id, process] : **runs) all.push_back(process);
    return all;
}

void AgentRuns::remove(std::string_view run_id, const std::shared_ptr<RunProcess>& process) {
    auto runs = runs_.lock();
    if (!runs) return;
    auto found = (*runs)->find(run_id);
    if (found != (*runs)->end() && found->second == process) (*runs)->erase(found);
}

}  // namespace brivet
