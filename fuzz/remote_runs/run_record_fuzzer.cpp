// Feeds arbitrary text to the saved remote run reader. A record it accepts
// must be written again as text that reads back to the same record: a save
// of what was read never changes or loses a run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remote_runs/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace remote_runs = brivet::remote_runs;
    auto run = remote_runs::decode_record(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!run) return 0;
    auto text = remote_runs::encode_record(*run);
    auto again = remote_runs::decode_record(text);
    if (!again || remote_runs::encode_record(*again) != text) std::abort();
    return 0;
}
