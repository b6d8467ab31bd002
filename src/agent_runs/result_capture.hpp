#pragma once

// Keeps the last terminal "result" event of a Claude stream-json run in a
// file, reduced to {"is_error","subtype","result"}, so the job worker can
// read the outcome after the process has ended.

#include <expected>
#include <string>
#include <string_view>

namespace brivet::agent_runs {

// Called for every non-blank standard-output line, in order. Lines that are
// not terminal events leave the file alone; an I/O failure is described.
std::expected<void, std::string> capture_terminal_result(int result_file, std::string_view line);

}  // namespace brivet::agent_runs
