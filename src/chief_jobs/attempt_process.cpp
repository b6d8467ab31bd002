#include "chief_jobs/attempt_process.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/files.hpp"

namespace brivet::chief_jobs {
namespace {

constexpr std::size_t record_cap = 4096;

struct ProcessState {
    char state = 0;
    std::uint64_t start = 0;
};

std::optional<ProcessState> process_state(pid_t pid) {
    auto text = files::read_capped("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!text) return std::nullopt;
    // "pid (comm) state ppid ...": the command name may hold spaces and
    // parentheses, so the fields are counted after the last ")".
    auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    ProcessState found;
    int field = 2;  // the field that ends at `rest`'s start
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        ++field;
        if (field == 3 && !word.empty()) found.state = word.front();
        if (field == 22) {
            std::uint64_t value = 0;
            for (char c : word) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            found.start = value;
            return found;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> boot_id() {
    auto text = files::read_capped("/proc/sys/kernel/random/boot_id", 128);
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    if (text->empty()) return std::nullopt;
    return *text;
}

std::optional<std::uint64_t> process_start(pid_t pid) {
    auto state = process_state(pid);
    if (!state) return std::nullopt;
    return state->start;
}

Result<void> record_attempt_process(AgentRuns& runs, std::string_view run_id, const std::filesystem::path& record) {
    auto registered = TRY(runs.find(run_id));
    if (!registered) return {};
    AttemptProcess process;
    {
        // Only the holder of this lock reaps the child, so while it is held
        // the process id cannot pass to another process.
        auto child = registered->lock();
        if (!child || (*child)->ended) return {};
        process.group = (*child)->child.pid();
        auto start = process_start(process.group);
        auto boot = boot_id();
        if (!start || !boot) return {};
        process.leader_start = *start;
        process.boot_id = std::move(*boot);
    }
    auto written = files::write_atomic(record, attempt_process_text(process));
    if (!written) return fail(written.error());
    return {};
}

std::optional<AttemptProcess> read_attempt_process(const std::filesystem::path& record) {
    auto text = files::read_capped(record, record_cap);
    if (!text) return std::nullopt;
    return parse_attempt_process(*text);
}

bool end_attempt_process(const AttemptProcess& process) {
    auto boot = boot_id();
    if (!boot || *boot != process.boot_id) return false;
    auto state = process_state(process.group);
    // A leader that has gone may have passed its number on: nothing then
    // proves the group is still the attempt's. A leader not yet reaped still
    // holds the number, so the group's members are provably the attempt's.
    if (!state || state->start != process.leader_start) return false;
    ::kill(-process.group, SIGKILL);
    if (state->state == 'Z') return true;
    ::kill(process.group, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        auto now = process_state(process.group);
        if (!now || now->state == 'Z' || now->start != process.leader_start) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace brivet::chief_jobs
