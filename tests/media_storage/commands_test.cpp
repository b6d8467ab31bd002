#include "media_storage/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/json.hpp"
#include "fixtures.hpp"
#include "support/command_runner.hpp"
#include "support/temp_dir.hpp"

namespace brivet::media_storage {
namespace {

class MediaCommands : public ::testing::Test {
protected:
    MediaCommands() {
        // Start-up creates the data directory; the store makes its own levels below it.
        std::filesystem::create_directories(home / "data/app.brivet.desktop");
        register_commands(commands.table);
    }

    std::string sentence(const std::string& name, Json arguments) {
        auto answer = commands.call(name, std::move(arguments));
        return answer ? "(succeeded: " + answer->dump() + ")" : answer.error().sentence;
    }

    ::brivet::testing::TempHome home;
    ::brivet::testing::CommandRunner commands;
};

TEST_F(MediaCommands, AnImageIsSavedFoundAgainAndDeleted) {
    const Json owner = {{"purpose", "chat-image"}, {"ownerKey", R"(chat:["local","w","u","c","m"])"}};
    Json save = owner;
    save["dataUrl"] = testing::data_url("image/webp", testing::webp_bytes);
    auto saved = commands.call("media_save", save);
    ASSERT_TRUE(saved) << saved.error().sentence;
    const std::string id = crypto::sha256_hex(testing::webp_bytes);
    EXPECT_EQ(*saved, (Json{{"id", id},
                            {"mimeType", "image/webp"},
                            {"byteLength", testing::webp_bytes.size()},
                            {"path", (home / "data/app.brivet.desktop/media/chat-images" /
                                      crypto::sha256_hex(R"(chat:["local","w","u","c","m"])") / (id + ".webp"))
                                         .string()}}));

    Json reference = owner;
    reference["id"] = id;
    reference["mimeType"] = "image/webp";
    Json lookup = reference;
    lookup["byteLength"] = testing::webp_bytes.size();
    EXPECT_EQ(commands.call("media_path", lookup).value(), *saved);

    EXPECT_EQ(commands.call("media_delete", reference).value(), Json(nullptr));
    EXPECT_EQ(sentence("media_path", lookup), "Media storage: saved media is missing.");
    EXPECT_EQ(commands.call("media_delete", reference).value(), Json(nullptr));

    EXPECT_EQ(commands.call("local_image_preview", {{"path", "/no/such/image.png"}}).error().sentence,
              "Media storage: Image is unavailable.");
}

TEST_F(MediaCommands, ArgumentsAreReadStrictlyInOrder) {
    EXPECT_EQ(sentence("media_save", {{"purpose", "icon"}, {"ownerKey", "o"}, {"dataUrl", "d"}}),
              "invalid args `purpose` for command `media_save`: unknown variant `icon`, expected `avatar` or "
              "`chat-image`");
    EXPECT_EQ(sentence("media_delete", {{"purpose", "avatar"}, {"id", "x"}}),
              "invalid args `ownerKey` for command `media_delete`: command media_delete missing required key ownerKey");
    EXPECT_EQ(sentence("media_path", {{"purpose", "avatar"},
                                      {"ownerKey", "o"},
                                      {"id", std::string(64, 'a')},
                                      {"mimeType", "image/png"},
                                      {"byteLength", -1}}),
              "invalid args `byteLength` for command `media_path`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(sentence("media_save", {{"purpose", "avatar"}, {"ownerKey", "o"}, {"dataUrl", "data:,"}}),
              "Media storage: invalid image data.");
}

TEST_F(MediaCommands, WithoutADataDirectoryNothingIsStored) {
    home.env.unset("XDG_DATA_HOME").unset("HOME");
    EXPECT_EQ(sentence("media_save", {{"purpose", "avatar"},
                                      {"ownerKey", "o"},
                                      {"dataUrl", testing::data_url("image/png", testing::png_bytes)}}),
              "Media storage: application data directory is unavailable.");
    EXPECT_EQ(
        sentence("media_delete",
                 {{"purpose", "avatar"}, {"ownerKey", "o"}, {"id", std::string(64, 'a')}, {"mimeType", "image/png"}}),
        "Media storage: application data directory is unavailable.");
}

}  // namespace
}  // namespace brivet::media_storage
