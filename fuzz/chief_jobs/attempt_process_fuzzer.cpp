// Feeds arbitrary text to the reader of an attempt's process record. A record
// it accepts names a group that may be signalled (never 0, 1 or a negative
// id, which would reach every process) and reads back the same from its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chief_jobs/attempt_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace chief_jobs = brivet::chief_jobs;
    auto process = chief_jobs::parse_attempt_process(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!process) return 0;
    if (process->group <= 1) std::abort();
    auto text = chief_jobs::attempt_process_text(*process);
    auto again = chief_jobs::parse_attempt_process(text);
    if (!again || *again != *process || chief_jobs::attempt_process_text(*again) != text) std::abort();
    return 0;
}
