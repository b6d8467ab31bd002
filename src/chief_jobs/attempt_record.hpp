#pragma once

// The text of an attempt's process record: which process group ran the
// attempt, in which boot, started when. No I/O here.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivet::chief_jobs {

struct AttemptProcess {
    pid_t group = 0;  // the leader's process id, which is also the group's id
    std::string boot_id;
    std::uint64_t leader_start = 0;  // clock ticks after boot

    bool operator==(const AttemptProcess&) const = default;
};

// {"group":…,"bootId":…,"leaderStart":…}, compact.
std::string attempt_process_text(const AttemptProcess& process);

// The record a text holds; nothing when it is not one, or names no process
// group that could be ended (0, 1, or beyond the process id range).
std::optional<AttemptProcess> parse_attempt_process(std::string_view text);

}  // namespace brivet::chief_jobs
