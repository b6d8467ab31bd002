#pragma once

// The end of an attempt's error log: the best clue to why it failed, read
// without following links or blocking on anything that is not a plain file.

#include <filesystem>
#include <optional>
#include <string>

#include "chief_jobs/job.hpp"
#include "common/result.hpp"

namespace brivet::chief_jobs {

inline constexpr std::size_t diagnostics_tail = 65536;

struct LogTail {
    std::string text;
    bool truncated = false;  // the log, or its decoded text, was longer than the tail
};

// The tail of the current attempt's error log; nothing when the attempt has
// no checkout or no log yet. `path` is the job file.
Result<std::optional<LogTail>> diagnostics(const std::filesystem::path& path, const Job& job);

}  // namespace brivet::chief_jobs
