#pragma once

// A repository's stored objects read through one `git cat-file --batch`:
// each object is asked for once the previous answer is in, so what to ask
// next can depend on it, and a whole walk through a history costs one process.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brivet_versions/git.hpp"
#include "platform/process.hpp"

namespace brivet::brivet_versions {

struct GitObject {
    std::string type;  // "commit", "tree", "blob" or "tag"
    std::string content;
};

class ObjectBatch {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing when git cannot be started. Past the deadline every read fails.
    static std::optional<ObjectBatch> open(const Git& git, const std::filesystem::path& repository,
                                           Clock::time_point deadline);

    ObjectBatch(ObjectBatch&&) = default;
    ObjectBatch& operator=(ObjectBatch&&) = delete;
    ~ObjectBatch();

    // The object with this id; nothing when the repository does not have it,
    // or when the exchange failed, after which every read fails.
    std::optional<GitObject> read(std::string_view id);

private:
    ObjectBatch(process::Child child, Clock::time_point deadline) : child_(std::move(child)), deadline_(deadline) {}

    bool send(std::string_view request);
    std::optional<std::string> read_line();
    std::optional<std::string> read_bytes(std::size_t count);
    bool fill();  // more of standard output into the buffer; false at its end or past the deadline
    void fail();

    process::Child child_;
    Clock::time_point deadline_;
    std::string buffer_;
    std::size_t consumed_ = 0;
    bool failed_ = false;
    bool ended_ = false;  // git closed its output
};

}  // namespace brivet::brivet_versions
