#include "media_storage/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "common/json.hpp"
#include "fixtures.hpp"
#include "support/temp_dir.hpp"

namespace brivet::media_storage {
namespace {

namespace fs = std::filesystem;
using testing::data_url;
using testing::jpeg_bytes;
using testing::png_bytes;

const std::string owner = "profile:brivet-1";

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void overwrite(const fs::path& path, const std::string& bytes) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class MediaStore : public ::testing::Test {
protected:
    fs::path owner_dir(MediaPurpose purpose = MediaPurpose::Avatar, const std::string& key = owner) const {
        return data / "media" / std::string(purpose_directory(purpose)) / digest(key);
    }
    Result<StoredMedia> save(const std::string& url, const std::string& key = owner) {
        return save_at(data, MediaPurpose::Avatar, key, url);
    }
    std::string path_sentence(const std::string& id, const std::string& mime, std::uint64_t length) {
        auto found = media_path(data, MediaPurpose::Avatar, owner, id, mime, length);
        return found ? "found" : found.error().sentence;
    }

    ::brivet::testing::TempDir dir;
    fs::path data = dir / "app.brivet.desktop";
};

TEST_F(MediaStore, SavingTheSameImageTwiceStoresOneFileAndGivesTheSameRecord) {
    auto first = save(data_url("image/png", png_bytes));
    ASSERT_TRUE(first) << first.error().sentence;
    const std::string id = digest(png_bytes);
    const fs::path expected = owner_dir() / (id + ".png");
    EXPECT_EQ(to_json(*first), to_json(StoredMedia{id, "image/png", png_bytes.size(), expected.string()}));

    auto second = save(data_url("image/png", png_bytes));
    ASSERT_TRUE(second) << second.error().sentence;
    EXPECT_EQ(to_json(*second), to_json(*first));
    EXPECT_EQ(names_in(owner_dir()), std::vector<std::string>{id + ".png"}) << "no temporary file is left behind";

    std::ifstream stored(expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), png_bytes);
    EXPECT_EQ(mode_of(expected), 0600u);
    for (const fs::path& level : {data, data / "media", data / "media/avatars", owner_dir()}) {
        EXPECT_EQ(mode_of(level), 0700u) << level;
    }

    // Another owner, or another purpose, gets a copy of its own.
    ASSERT_TRUE(save(data_url("image/png", png_bytes), "profile:brivet-2"));
    ASSERT_TRUE(save_at(data, MediaPurpose::ChatImage, owner, data_url("image/png", png_bytes)));
    EXPECT_TRUE(fs::is_regular_file(owner_dir(MediaPurpose::Avatar, "profile:brivet-2") / (id + ".png")));
    EXPECT_TRUE(fs::is_regular_file(owner_dir(MediaPurpose::ChatImage) / (id + ".png")));
}

TEST_F(MediaStore, ExistingDirectoriesAreTightenedToOwnerOnly) {
    fs::create_directories(data / "media");
    fs::permissions(data / "media", fs::perms::all);
    ASSERT_TRUE(save(data_url("image/jpeg", jpeg_bytes)));
    EXPECT_EQ(mode_of(data / "media"), 0700u);
    EXPECT_TRUE(fs::exists(owner_dir() / (digest(jpeg_bytes) + ".jpg")));
}

TEST_F(MediaStore, ConcurrentSavesOfOneImageEndWithOneGoodFile) {
    std::vector<std::thread> savers;
    std::vector<std::string> outcomes(8);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        savers.emplace_back([&, i] {
            auto saved = save(data_url("image/png", png_bytes));
            outcomes[i] = saved ? saved->path : saved.error().sentence;
        });
    }
    for (auto& saver : savers) saver.join();
    const std::string expected = (owner_dir() / (digest(png_bytes) + ".png")).string();
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome, expected);
    EXPECT_EQ(names_in(owner_dir()), std::vector<std::string>{digest(png_bytes) + ".png"});
}

TEST_F(MediaStore, AFileUnderTheImageNameThatDiffersIsNeverReused) {
    const fs::path path = owner_dir() / (digest(png_bytes) + ".png");
    fs::create_directories(owner_dir());
    std::string tampered = png_bytes;
    tampered.back() ^= 1;
    std::ofstream(path, std::ios::binary) << tampered;
    EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence,
              "Media storage: saved media failed its integrity check.");
    overwrite(path, png_bytes + "more");
    EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence,
              "Media storage: saved media failed its integrity check.");

    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence, "Media storage: saved media path is not safe.");
    fs::remove(path);
    fs::create_symlink(dir / "elsewhere.png", path);
    EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence, "Media storage: saved media path is not safe.");
}

TEST_F(MediaStore, AReferenceResolvesOnlyWhileTheFileHoldsExactlyItsBytes) {
    auto saved = save(data_url("image/png", png_bytes));
    ASSERT_TRUE(saved);
    const std::string id = saved->id;
    auto found = media_path(data, MediaPurpose::Avatar, owner, id, "image/png", png_bytes.size());
    ASSERT_TRUE(found) << found.error().sentence;
    EXPECT_EQ(to_json(*found), to_json(*saved));

    EXPECT_EQ(path_sentence(id, "image/png", png_bytes.size() + 1),
              "Media storage: saved media does not match its reference.");
    EXPECT_EQ(path_sentence(id, "image/jpeg", png_bytes.size()), "Media storage: saved media is missing.");
    EXPECT_EQ(path_sentence(id, "image/gif", png_bytes.size()), "Media storage: invalid media type.");
    EXPECT_EQ(path_sentence(id, "image/png", 0), "Media storage: invalid media reference.");
    EXPECT_EQ(path_sentence(id, "image/png", max_image_bytes + 1), "Media storage: invalid media reference.");
    std::string upper = id;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(path_sentence(upper, "image/png", png_bytes.size()), "Media storage: invalid media reference.");

    std::string tampered = png_bytes;
    tampered.back() ^= 1;
    overwrite(saved->path, tampered);
    EXPECT_EQ(path_sentence(id, "image/png", png_bytes.size()),
              "Media storage: saved media failed its integrity check.");
    overwrite(saved->path, png_bytes.substr(0, 10));
    EXPECT_EQ(path_sentence(id, "image/png", png_bytes.size()),
              "Media storage: saved media does not match its reference.");

    // The right bytes under the wrong type's name still fail the signature check.
    fs::path as_jpeg = owner_dir() / (digest(png_bytes) + ".jpg");
    std::ofstream(as_jpeg, std::ios::binary) << png_bytes;
    EXPECT_EQ(path_sentence(id, "image/jpeg", png_bytes.size()),
              "Media storage: image bytes do not match their declared format.");
}

TEST_F(MediaStore, DeletingRemovesTheFileAndAMissingOneCountsAsRemoved) {
    auto saved = save(data_url("image/png", png_bytes));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(delete_at(data, MediaPurpose::Avatar, owner, saved->id, "image/png"));
    EXPECT_FALSE(fs::exists(saved->path));
    EXPECT_TRUE(delete_at(data, MediaPurpose::Avatar, owner, saved->id, "image/png"));
    EXPECT_TRUE(delete_at(data, MediaPurpose::ChatImage, "chat:never", std::string(64, '0'), "image/webp"));

    EXPECT_EQ(delete_at(data, MediaPurpose::Avatar, owner, std::string(64, 'A'), "image/png").error().sentence,
              "Media storage: invalid media reference.");
    EXPECT_EQ(delete_at(data, MediaPurpose::Avatar, owner, saved->id, "image/gif").error().sentence,
              "Media storage: invalid media type.");
    fs::create_directory(saved->path);
    EXPECT_EQ(delete_at(data, MediaPurpose::Avatar, owner, saved->id, "image/png").error().sentence,
              "Media storage: could not remove old media.");
}

TEST_F(MediaStore, ALinkOrFileInPlaceOfADirectoryRefusesEveryOperation) {
    fs::create_directories(dir / "elsewhere");
    for (const fs::path& level : {data, data / "media", data / "media/avatars", owner_dir()}) {
        SCOPED_TRACE(level.string());
        fs::remove_all(data);
        fs::create_directories(level.parent_path());
        fs::create_directory_symlink(dir / "elsewhere", level);
        const std::string unsafe = "Media storage: media directory is not safe.";
        EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence, unsafe);
        EXPECT_EQ(path_sentence(digest(png_bytes), "image/png", png_bytes.size()), unsafe);
        EXPECT_EQ(delete_at(data, MediaPurpose::Avatar, owner, digest(png_bytes), "image/png").error().sentence,
                  unsafe);
        fs::remove(level);
        std::ofstream(level) << "a file";
        EXPECT_EQ(save(data_url("image/png", png_bytes)).error().sentence, unsafe);
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(MediaStore, OwnerKeysAreCheckedAndAMissingParentIsNotCreated) {
    for (const std::string& key : {std::string(), std::string(4097, 'k'), std::string("a\0b", 3)}) {
        EXPECT_EQ(save(data_url("image/png", png_bytes), key).error().sentence,
                  "Media storage: invalid owner reference.");
    }
    EXPECT_FALSE(fs::exists(data)) << "nothing is created for a refused owner";
    EXPECT_TRUE(save(data_url("image/png", png_bytes), std::string(4096, 'k')));

    EXPECT_EQ(
        save_at(dir / "missing/app", MediaPurpose::Avatar, owner, data_url("image/png", png_bytes)).error().sentence,
        "Media storage: could not create a media directory.");
}

}  // namespace
}  // namespace brivet::media_storage
