#include "media_storage/preview.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "fixtures.hpp"
#include "support/temp_dir.hpp"

namespace brivet::media_storage {
namespace {

namespace fs = std::filesystem;

std::string preview_of(const fs::path& path) {
    auto preview = local_image_preview(path);
    return preview ? *preview : preview.error().sentence;
}

TEST(LocalImagePreview, RecognisesTheImageTypesByTheirOpeningBytes) {
    ::brivet::testing::TempDir dir;
    struct Case {
        std::string bytes;
        std::string type;  // empty: unsupported
    };
    for (const auto& c : std::vector<Case>{
             {"\xFF\xD8\xFF", "image/jpeg"},
             {testing::png_bytes, "image/png"},
             {testing::webp_bytes, "image/webp"},
             {"GIF87a", "image/gif"},
             {"GIF89a;", "image/gif"},
             {"GIF88a", ""},
             {"\xFF\xD8", ""},
             {"<svg/>", ""},
             {"", ""},
         }) {
        SCOPED_TRACE(c.bytes);
        const fs::path file = dir / "picture";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(preview_of(file), c.type.empty() ? "Media storage: Unsupported image format."
                                                   : "data:" + c.type + ";base64," + crypto::base64_encode(c.bytes));
    }
}

TEST(LocalImagePreview, OnlyRegularFilesWithinTheLimitAreRead) {
    ::brivet::testing::TempDir dir;
    EXPECT_EQ(preview_of(dir / "missing.png"), "Media storage: Image is unavailable.");
    EXPECT_EQ(preview_of(dir.path()), "Media storage: Image is unavailable.");

    // Nobody writes to this FIFO: a blocking open or read would hang the window.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(preview_of(dir / "pipe"), "Media storage: Image is unavailable.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(preview_of("/dev/zero"), "Media storage: Image is unavailable.");

    // The size is known before reading: a sparse file costs nothing to refuse.
    const fs::path large = dir / "large.jpg";
    std::ofstream(large, std::ios::binary) << "\xFF\xD8\xFF";
    fs::resize_file(large, max_preview_bytes + 1);
    EXPECT_EQ(preview_of(large), "Media storage: Image exceeds preview limit.");
    fs::resize_file(large, max_preview_bytes);
    EXPECT_TRUE(preview_of(large).starts_with("data:image/jpeg;base64,/9j/AAAA"));

    // A link is followed: the user may point at any image on the disk.
    fs::create_symlink(large, dir / "link.jpg");
    EXPECT_EQ(preview_of(dir / "link.jpg").size(), preview_of(large).size());
}

}  // namespace
}  // namespace brivet::media_storage
