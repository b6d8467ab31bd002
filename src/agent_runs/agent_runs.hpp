#pragma once

// The local coding-agent processes that are running, by run id: how a run
// is steered and cancelled while its supervisor follows it.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/process.hpp"

namespace brivet {

// One run's child process and, once it has been reaped, how it ended: the
// supervisor and a cancel may each be the one to notice the end.
struct RunChild {
    RunChild(process::Child child, bool group_leader, bool ends_with_app = false)
        : child(std::move(child)), group_leader(group_leader), ends_with_app(ends_with_app) {}
    process::Child child;
    // Started as the leader of a process group of its own: killing the run
    // kills the group, so nothing the agent started outlives it.
    bool group_leader = false;
    // Followed by the page alone (the panel's runs): once the application
    // has closed, nothing would show or commit what it goes on doing.
    bool ends_with_app = false;
    std::optional<process::ExitStatus> ended;

    // How the process ended, nothing while it runs, or the wait's error.
    std::expected<std::optional<process::ExitStatus>, std::string> check() {
        if (ended) return ended;
        auto status = child.try_wait();
        if (status && *status) ended = *status;
        return status;
    }
};

// Its own lock keeps the supervisor and a cancel from using the process at
// the same time, so a reaped process id is never signalled.
using RunProcess = BreakableMutex<RunChild>;

// Lock order: the registry lock and a process's own lock are never held
// together; the registry lock covers one lookup, insert or removal.
class AgentRuns {
public:
    // Replaces an earlier run of the same id.
    Result<void> insert(const std::string& run_id, std::shared_ptr<RunProcess> process);
    // Nothing when the id is not registered.
    Result<std::shared_ptr<RunProcess>> find(std::string_view run_id);
    // Every registered process, for a pass over them outside the registry lock.
    Result<std::vector<std::shared_ptr<RunProcess>>> processes();
    // Removes the entry only while it is still this process's: a newer run
    // under the same id stays reachable after the older one ends.
    void remove(std::string_view run_id, const std::shared_ptr<RunProcess>& process);

private:
    BreakableMutex<std::map<std::string, std::shared_ptr<RunProcess>, std::less<>>> runs_;
};

}  // namespace brivet
