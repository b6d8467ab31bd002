#pragma once

// The private directory one usage-script run works in, named after this
// process and a run number so concurrent runs never share one.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "common/result.hpp"

namespace brivet::usage_scripts {

class RunDirectory {
public:
    // Creates "brivet-policy-<pid>-<n>" directly in `parent` with mode 0700,
    // taking n from `run_number` and skipping names that already exist (at
    // most 100 attempts).
    static Result<RunDirectory> create(const std::filesystem::path& parent, std::atomic<std::uint64_t>& run_number);

    RunDirectory(RunDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RunDirectory& operator=(RunDirectory&&) = delete;
    RunDirectory(const RunDirectory&) = delete;
    // Removes the directory and everything in it, never following a link; failures are ignored.
    ~RunDirectory();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit RunDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The process-wide run counter, starting at 0.
std::atomic<std::uint64_t>& run_number();

// Removes a directory tree through descriptors opened without following
// links, so a link planted inside (or swapped in during the removal) is
// removed itself and never leads elsewhere.
void remove_tree(const std::filesystem::path& directory);

}  // namespace brivet::usage_scripts
