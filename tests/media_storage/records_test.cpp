#include "media_storage/records.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "fixtures.hpp"

namespace brivet::media_storage {
namespace {

using testing::data_url;
using testing::jpeg_bytes;
using testing::png_bytes;
using testing::webp_bytes;
using namespace std::string_literals;

std::string outcome(const Result<DecodedImage>& decoded) {
    return decoded ? "ok " + decoded->extension : decoded.error().sentence;
}

TEST(MediaRecords, DataUrlsAreSplitDecodedAndMatchedToTheirDeclaredType) {
    const std::string payload = crypto::base64_encode(png_bytes);
    struct Case {
        std::string data_url;
        std::string outcome;
    };
    for (const auto& c : std::vector<Case>{
             {data_url("image/png", png_bytes), "ok png"},
             {data_url("image/jpeg", jpeg_bytes), "ok jpg"},
             {data_url("image/webp", webp_bytes), "ok webp"},
             {"data:image/png;base64" + payload, "Media storage: invalid image data."},
             {"image/png;base64," + payload, "Media storage: invalid image data."},
             {"data:image/png," + payload, "Media storage: invalid image data."},
             {"data:;base6,", "Media storage: invalid image data."},
             {"data:;base64," + payload, "Media storage: only PNG, JPEG and WebP images are supported."},
             {data_url("image/PNG", png_bytes), "Media storage: only PNG, JPEG and WebP images are supported."},
             {data_url("image/png;charset=x", png_bytes),
              "Media storage: only PNG, JPEG and WebP images are supported."},
             {data_url("image/gif", "GIF89a-bytes"), "Media storage: only PNG, JPEG and WebP images are supported."},
             {data_url("image/png", jpeg_bytes), "Media storage: image bytes do not match their declared format."},
             {data_url("image/webp", "RIFF\x10\0\0\0WEBPx"s.substr(0, 11)),
              "Media storage: image bytes do not match their declared format."},
             {data_url("image/webp", "RIFF\x10\0\0\0WEBX"s),
              "Media storage: image bytes do not match their declared format."},
             {data_url("image/jpeg", "\xFF\xD8"), "Media storage: image bytes do not match their declared format."},
             {"data:image/png;base64,", "Media storage: image is empty or too large."},
             {"data:image/png;base64," + payload.substr(0, 12) + "\n" + payload.substr(12),
              "Media storage: image data is not valid base64."},
             {"data:image/png;base64,iVBORw0KGgo", "Media storage: image data is not valid base64."},
         }) {
        SCOPED_TRACE(c.data_url);
        EXPECT_EQ(outcome(decode_data_url(c.data_url)), c.outcome);
    }
    // Split at the first comma: one inside the payload is a Base64 fault, not a second header.
    EXPECT_EQ(outcome(decode_data_url(data_url("image/png", png_bytes) + ",x")),
              "Media storage: image data is not valid base64.");
}

TEST(MediaRecords, TheSizeLimitIsSixteenMebibytesOfDecodedBytes) {
    std::string image = png_bytes;
    image.resize(max_image_bytes, 'x');
    auto decoded = decode_data_url(data_url("image/png", image));
    ASSERT_TRUE(decoded) << decoded.error().sentence;
    EXPECT_EQ(decoded->bytes.size(), max_image_bytes);

    image.push_back('x');
    const std::string one_over = data_url("image/png", image);
    ASSERT_EQ(one_over.size() - std::string("data:image/png;base64,").size(), max_payload_chars)
        << "still within the payload limit, refused after decoding";
    EXPECT_EQ(outcome(decode_data_url(one_over)), "Media storage: image is empty or too large.");
    EXPECT_EQ(outcome(decode_data_url(one_over + "AAAA")), "Media storage: image is empty or too large.");
}

TEST(MediaRecords, IdsAndOwnerKeys) {
    const std::string id(64, 'a');
    EXPECT_TRUE(check_id(digest(png_bytes)));
    EXPECT_TRUE(check_id(id));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                   std::string(63, 'a') + "g", std::string()}) {
        EXPECT_EQ(check_id(bad).error().sentence, "Media storage: invalid media reference.") << bad;
    }
    EXPECT_TRUE(check_owner_key("x"));
    EXPECT_TRUE(check_owner_key(std::string(4096, 'k')));
    for (const std::string& bad : {std::string(), std::string(4097, 'k'), std::string("pro\0file", 8)}) {
        EXPECT_EQ(check_owner_key(bad).error().sentence, "Media storage: invalid owner reference.");
    }
}

TEST(MediaRecords, PurposesTypesAndTheStoredRecord) {
    EXPECT_EQ(read_purpose(Json("avatar")), MediaPurpose::Avatar);
    EXPECT_EQ(read_purpose(Json("chat-image")), MediaPurpose::ChatImage);
    EXPECT_EQ(read_purpose(Json("Avatar")).error(), "unknown variant `Avatar`, expected `avatar` or `chat-image`");
    EXPECT_EQ(purpose_directory(MediaPurpose::ChatImage), "chat-images");

    EXPECT_EQ(extension_for_mime("image/jpeg"), "jpg");
    EXPECT_EQ(extension_for_mime("image/jpg").error().sentence, "Media storage: invalid media type.");
    EXPECT_EQ(mime_for_extension("webp"), "image/webp");
    EXPECT_EQ(mime_for_extension("gif"), std::nullopt);

    auto stored = response(digest("x"), "image/png", 1, std::filesystem::path("/data/m\xff/x.png"));
    EXPECT_EQ(to_json(stored).dump(), R"({"id":")" + digest("x") +
                                          R"(","mimeType":"image/png","byteLength":1,"path":"/data/m)" +
                                          "\xEF\xBF\xBD" + R"(/x.png"})");
}

}  // namespace
}  // namespace brivet::media_storage
