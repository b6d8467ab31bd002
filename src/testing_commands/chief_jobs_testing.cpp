#include <chrono>
#include <cstdint>

#include "chief_jobs/queue.hpp"
#include "ipc/command_table.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

struct TimeLimitArguments {
    std::uint64_t ms = 0;
    static ArgumentFields<TimeLimitArguments> fields() {
        return {field("ms", &TimeLimitArguments::ms, json::read_u64)};
    }
};

}  // namespace

// The attempts started after this call stop at the given limit, so a test
// can watch a job reach it without waiting half an hour.
void register_chief_job_testing_commands(CommandTable& table) {
    table.sync<TimeLimitArguments>("test_chief_job_time_limit", [](const TimeLimitArguments& args, CommandContext&) {
        chief_jobs::set_attempt_time_limit(std::chrono::milliseconds(args.ms));
        return Result<Json>(Json(nullptr));
    });
}

}  // namespace brivet
