#pragma once

// The job store: one JSON file per job under the data directory's
// "chief-jobs/<scope hash>/<conversation hash>/", and beside each job file a
// directory of the same name holding every attempt's checkout, result file
// and error log. Nothing is ever deleted but the temporary files of saves a
// kill cut off. The store has no lock of its own: every read-modify-write
// happens under the job queue lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chief_jobs/job.hpp"
#include "common/result.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::chief_jobs {

// Job files are read through this cap; a longer file does not decode, so a
// save never writes one.
inline constexpr std::size_t job_file_cap = 131072;

// The conversation's directory of the store; creates nothing.
Result<std::filesystem::path> directory(const ChatScope& scope, std::string_view conversation_id);
Result<std::filesystem::path> directory(const std::filesystem::path& data_dir, const ChatScope& scope,
                                        std::string_view conversation_id);

// directory / "<job id>.json"; "Invalid Workspace Code job ID." for an id
// that is not 20 characters of 0-9 and a-f.
Result<std::filesystem::path> path(const std::filesystem::path& directory, std::string_view job_id);

// The job with its context, nothing when the file does not exist.
Result<std::optional<Job>> read(const std::filesystem::path& path);

// Replaces the job file whole (temporary file, data sync, rename, directory
// sync); a reader sees the old file or the new one, never a part.
Result<void> save(const std::filesystem::path& path, const Job& job);

// A new private (0600) file at exactly `path`, open for reading and writing;
// fails when anything is there already.
Result<UniqueFd> private_job_file(const std::filesystem::path& path);

// Lower-case hex SHA-256 of the bytes.
std::string digest(std::string_view bytes);

// Where one attempt's output lies: the checkout in the job's directory, and
// the result file, error log and process record beside it, never inside it.
struct AttemptPaths {
    std::filesystem::path job_directory;
    std::filesystem::path checkout;        // "attempt-<n>"
    std::filesystem::path codex_result;    // "attempt-<n>.result.txt"
    std::filesystem::path claude_result;   // "attempt-<n>.result.json"
    std::filesystem::path error_log;       // "attempt-<n>.stderr.log"
    std::filesystem::path process_record;  // "attempt-<n>.process.json"

    const std::filesystem::path& result_file(CodingAgent agent) const {
        return agent == CodingAgent::Claude ? claude_result : codex_result;
    }
};

AttemptPaths attempt_paths(const std::filesystem::path& job_file, std::uint32_t attempt);

}  // namespace brivet::chief_jobs
