#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivet::brivet_audio {

// The samples (16-bit little-endian mono PCM) behind a 44-byte WAV header.
// The size fields are 32 bits wide; callers keep `pcm` far below 4 GiB.
std::string wav(std::string_view pcm, std::uint32_t sample_rate);

}  // namespace brivet::brivet_audio
