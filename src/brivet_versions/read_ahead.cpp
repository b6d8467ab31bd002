#include "brivet_versions/read_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "brivet_versions/head_cache.hpp"
#include "brivet_versions/records.hpp"
#include "brivet_versions/references.hpp"
#include "brivet_versions/repository_survey.hpp"

namespace brivet::brivet_versions {
namespace {

namespace fs = std::filesystem;

// Git processes at once: most of a short git's time is spent starting it,
// which a few cores do side by side; the machine is shared with the rest of
// the app.
constexpr unsigned max_concurrent_reads = 4;

// Nothing the store asks takes this long; past it the sync asks git itself.
constexpr auto read_time_limit = std::chrono::minutes(2);

// Whether the sync would find every answer remembered already, or could not
// use one anyway (references that cannot vouch for an answer).
bool nothing_to_read(HeadCache& cache, const fs::path& repository) {
    auto head = head_identity(repository);
    if (!head) return true;
    const auto* files = cache.files(repository, *head);
    if (!files) return false;
    auto tags = tags_identity(repository);
    for (const auto& file : *files) {
        if (!names_configuration_file(file)) continue;
        if (!cache.configuration(repository, *head, file)) return false;
        if (tags && !cache.tagged(repository, *head, *tags, file)) return false;
    }
    return true;
}

// Runs task(i) for every i below `count` on at most `width` threads, the
// calling one among them, and returns when all are done. Without threads to
// spare, the calling thread does it all.
void for_each_concurrently(std::size_t count, unsigned width, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) task(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t started = 1; started < std::min<std::size_t>(width, count); ++started) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

}  // namespace

void read_ahead(const Git& git, const std::vector<fs::path>& repositories) {
    HeadCache* cache = git.cache();
    if (!cache) return;
    std::vector<fs::path> unknown;
    for (const auto& repository : repositories) {
        if (!nothing_to_read(*cache, repository)) unknown.push_back(repository);
    }

    // The surveys touch no shared state; each fills its own slot.
    std::vector<std::optional<RepositorySurvey>> surveys(unknown.size());
    const auto deadline = std::chrono::steady_clock::now() + read_time_limit;
    const unsigned width = std::clamp(std::thread::hardware_concurrency(), 1u, max_concurrent_reads);
    for_each_concurrently(unknown.size(), width, [&](std::size_t i) {
        try {
            surveys[i] = survey_repository(git, unknown[i], deadline);
        } catch (const std::exception&) {
            // Out of memory or threads: this repository is asked the usual way.
        }
    });
    for (auto& survey : surveys) {
        if (survey) remember_survey(*cache, std::move(*survey));
    }
}

}  // namespace brivet::brivet_versions
