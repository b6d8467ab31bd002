#include "brivet_audio/wav.hpp"

#include <gtest/gtest.h>

namespace brivet::brivet_audio {
namespace {

std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

TEST(Wav, FourSampleBytesMakeAFortyEightByteMonoSixteenBitFile) {
    const std::string samples("\x01\x80\xff\x7f", 4);
    const std::string file = wav(samples, 24'000);
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(file, 4), 40u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(file, 16), 16u);
    EXPECT_EQ(u16_at(file, 20), 1u);  // PCM
    EXPECT_EQ(u16_at(file, 22), 1u);  // one channel
    EXPECT_EQ(u32_at(file, 24), 24'000u);
    EXPECT_EQ(u32_at(file, 28), 48'000u);
    EXPECT_EQ(u16_at(file, 32), 2u);
    EXPECT_EQ(u16_at(file, 34), 16u);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32_at(file, 40), 4u);
    EXPECT_EQ(file.substr(44), samples);

    // Exact header bytes, so a field in the wrong byte order cannot pass.
    EXPECT_EQ(wav("", 44'100).substr(0, 44), std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0"
                                                         "\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0",
                                                         44));
}

}  // namespace
}  // namespace brivet::brivet_audio
