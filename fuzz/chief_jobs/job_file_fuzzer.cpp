// Feeds arbitrary text to the job file reader. A job it accepts must carry a
// job id, save again, and read back as the same job from what was saved:
// anything else would change a job on its next save.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chief_jobs/job.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace chief_jobs = brivet::chief_jobs;
    auto job = chief_jobs::read_stored_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!job) return 0;
    if (!chief_jobs::is_job_id(job->id)) std::abort();
    auto saved = chief_jobs::stored_text(*job);
    if (!saved) std::abort();
    auto again = chief_jobs::read_stored_text(*saved);
    if (!again || *again != *job) std::abort();
    auto saved_again = chief_jobs::stored_text(*again);
    if (!saved_again || *saved_again != *saved) std::abort();
    return 0;
}
