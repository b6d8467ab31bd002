#include "brivet_audio/wav.hpp"

namespace brivet::brivet_audio {
namespace {

void put_u16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string wav(std::string_view pcm, std::uint32_t sample_rate) {
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t bits_per_sample = 16;
    constexpr std::uint16_t frame_bytes = channels * bits_per_sample / 8;
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size());

    std::string out;
    out.reserve(44 + pcm.size());
    out += "RIFF";
    put_u32(out, data_bytes + 36);
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 16);  // length of the format block
    put_u16(out, 1);   // PCM
    put_u16(out, channels);
    put_u32(out, sample_rate);
    put_u32(out, sample_rate * frame_bytes);
    put_u16(out, frame_bytes);
    put_u16(out, bits_per_sample);
    out += "data";
    put_u32(out, data_bytes);
    out += pcm;
    return out;
}

}  // namespace brivet::brivet_audio
