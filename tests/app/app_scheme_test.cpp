/*
 * Checks the two responders behind the app's web view: one serves Brotli-compressed files embedded
 * in the program, the other serves stored images from the media directory. The first falls back to
 * the page for unknown paths, so client routes work, while the second answers 404 for whatever it
 * does not accept. The media tests build real files, links and a FIFO, because the refusals depend
 * on what the file system holds.
 */
#include "app/app_scheme.hpp"

#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "media_storage/records.hpp"

#include "support/temp_dir.hpp"

namespace brivet {
namespace {

std::string compress(const std::string& bytes) {
    // The encoder takes `size` as the room available and leaves the bytes used in it, so the
    // buffer starts at the worst case and is cut afterwards.
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

class AppSchemeTest : public ::testing::Test {
protected:
    AppSchemeTest()
        : page(compress("<!doctype html><div id=root></div>")), logo(compress("<svg/>")), script(compress("run()")) {
        auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
        // The entries hold bare pointers into page, logo and script, so those strings must not
        // change or go away while the table is in use. "/about.html" carries the script's bytes so
        // that a hit on it cannot be confused with the fallback page.
        embedded = {
            {"/index.html", bytes(page), page.size()},
            {"/favicon.svg", bytes(logo), logo.size()},
            {"/assets/brivet-round-sq-grad-abc.svg", bytes(logo), logo.size()},
            {"/assets/index-abc.js", bytes(script), script.size()},
            {"/about.html", bytes(script), script.size()},
        };
        assets = AssetTable::of(embedded).value();
    }

    std::string page, logo, script;
    std::vector<EmbeddedAsset> embedded;
    AssetTable assets;
};

TEST_F(AppSchemeTest, ServesThePageForTheRootAndForClientRoutes) {
    // The empty path and unknown names, even one that looks like a script, get the page with
    // status 200 rather than a 404.
    for (const char* path : {"", "/", "/index.html", "/brivets/abc", "/missing.js"}) {
        SCOPED_TRACE(path);
        auto response = app_scheme_response(assets, path);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.bytes(), "<!doctype html><div id=root></div>");
        EXPECT_EQ(response.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/html"},
                                                                                      {"Cache-Control", "no-store"}}));
    }
}

TEST_F(AppSchemeTest, ServesFilesByPathWithTheirTypesDecodingPercentEscapes) {
    EXPECT_EQ(app_scheme_response(assets, "/assets/index-abc.js").headers[0].second, "text/javascript");
    // %61 is the letter "a", so this is the same file as above; the lookup happens after decoding.
    EXPECT_EQ(app_scheme_response(assets, "/%61ssets/index-abc.js").bytes(), "run()");
    EXPECT_EQ(app_scheme_response(assets, "/about").bytes(), "run()");  // ".html" is tried second
    EXPECT_EQ(app_scheme_response(assets, "/favicon.svg").bytes(),
              app_scheme_response(assets, "/assets/brivet-round-sq-grad-abc.svg").bytes());
    EXPECT_EQ(app_scheme_response(assets, "/favicon.svg").headers[0].second, "image/svg+xml");
}

TEST_F(AppSchemeTest, ADamagedBodyAnswers500NotItsBytes) {
    // Half of a Brotli stream cannot be decoded to its end. The string must outlive the table,
    // which points into it.
    const std::string damaged = page.substr(0, page.size() / 2);
    embedded[0].compressed = reinterpret_cast<const unsigned char*>(damaged.data());
    embedded[0].compressed_size = damaged.size();
    // Building the table succeeds with the damaged body; the fault shows only when that file is
    // asked for, and other files are still served.
    auto table = AssetTable::of(embedded).value();
    EXPECT_EQ(app_scheme_response(table, "/").status, 500);
    EXPECT_EQ(app_scheme_response(table, "/").bytes(), "");
    EXPECT_EQ(app_scheme_response(table, "/assets/index-abc.js").bytes(), "run()");
}

TEST(AppScheme, WithoutAPageItAnswers404AndTheTableRefusesToBuild) {
    // A table cannot be built without a page, but a default one exists and holds nothing, so the
    // responder has to cope with it.
    EXPECT_FALSE(AssetTable::of({}));
    EXPECT_EQ(app_scheme_response(AssetTable(), "/").status, 404);
    EXPECT_TRUE(app_scheme_response(AssetTable(), "/").headers.empty());
}

TEST(AppScheme, SplitsHostAndPathOffQueryAndFragment) {
    auto uri = split_scheme_uri("brivet://localhost/a/b%20c?x=1#top");
    EXPECT_EQ(uri.host, "localhost");
    // The path stays percent-encoded here, because decoding belongs to the responders. A URI
    // without a path gives "", which the app responder answers with the page.
    EXPECT_EQ(uri.path, "/a/b%20c");
    EXPECT_EQ(split_scheme_uri("brivet://localhost").path, "");
}

TEST(MediaScheme, ServesOnlyStoredImageRegularFilesBelowTheMediaDirectoryWithoutLinks) {
    testing::TempDir dir;
    auto media = dir / "media";
    std::filesystem::create_directories(media / "images");
    std::ofstream(media / "images/a b.png") << "png-bytes";
    std::ofstream(media / "images/b.jpg") << "jpeg-bytes";
    std::ofstream(media / "images/c.webp") << "webp-bytes";
    // These exist as regular files, so their 404 comes from the name: a type that is not stored, a
    // hidden temporary file, no extension, or nothing before it.
    for (const char* other : {"page.html", "script.js", "logo.svg", "anim.gif", ".media-1-0.tmp", "png", ".png"}) {
        std::ofstream(media / "images" / other) << "not a stored image";
    }
    std::ofstream(dir / "outside.png") << "secret";
    std::filesystem::create_symlink(dir / "outside.png", media / "images/link.png");
    // "up" leads back to the parent of the media directory, so up/outside.png would reach the
    // outside file through a linked folder.
    std::filesystem::create_directory_symlink(dir.path(), media / "up");

    auto served = media_scheme_response(media, media.string() + "/images/a%20b.png");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.bytes(), "png-bytes");
    EXPECT_EQ(served.headers[0].second, "image/png");
    EXPECT_EQ(media_scheme_response(media, media.string() + "/images/b.jpg").headers[0].second, "image/jpeg");
    EXPECT_EQ(media_scheme_response(media, media.string() + "/images/c.webp").headers[0].second, "image/webp");

    // The paths cover a linked file, a linked folder, dot-dot, a directory, an empty component and
    // a sibling: "media-other" begins with the text "media" but does not lie below it. Each gets
    // the same 404.
    for (const std::string& path : {
             media.string() + "/images/link.png",
             media.string() + "/up/outside.png",
             media.string() + "/images/../../outside.png",
             media.string() + "/images",
             media.string() + "//images/a%20b.png",
             (dir / "outside.png").string(),
             media.string() + "-other/x.png",
             media.string() + "/images/page.html",
             media.string() + "/images/script.js",
             media.string() + "/images/logo.svg",
             media.string() + "/images/anim.gif",
             media.string() + "/images/.media-1-0.tmp",
             media.string() + "/images/png",
             media.string() + "/images/.png",
         }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(media_scheme_response(media, path).status, 404);
    }
}

TEST(MediaScheme, RefusesControlBytesInEveryDecodedComponent) {
    testing::TempDir dir;
    auto media = dir / "media";
    std::filesystem::create_directories(media / "images");
    // The odd names are created for real, so a 404 below cannot be put down to a missing file.
    std::filesystem::create_directories(media / "tab\tdir");
    std::ofstream(media / "images/a b.png") << "png-bytes";
    std::ofstream(media / "images/secret") << "not an image";
    std::ofstream(media / "images/line\nbreak.png") << "png-bytes";
    std::ofstream(media / "images/del\x7f.png") << "png-bytes";
    std::ofstream(media / "tab\tdir/x.png") << "png-bytes";

    for (const char* path : {
             "/images/secret%00.png",  // the NUL would end the name at "secret"
             "/images%00/a%20b.png",
             "/images/line%0Abreak.png",
             "/images/del%7F.png",
             "/tab%09dir/x.png",
         }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(media_scheme_response(media, media.string() + path).status, 404);
    }
}

TEST(MediaScheme, AFifoUnderAnImageNameIsRefusedWithoutWaitingForAWriter) {
    testing::TempDir dir;
    auto media = dir / "media";
    std::filesystem::create_directories(media / "images");
    auto fifo = media / "images/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Opening a FIFO for reading normally blocks until a writer appears, so the call runs on its
    // own thread and the test can give up on it.
    auto response = std::async(
        std::launch::async, [&] { return media_scheme_response(media, media.string() + "/images/pipe.png").status; });
    bool answered = response.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The future's destructor waits for its thread, so a failed assertion would hang the test
    // unless the blocked open is released first.
    if (!answered) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets the stuck open return
    ASSERT_TRUE(answered) << "opening the FIFO waited for a writer";
    EXPECT_EQ(response.get(), 404);
}

TEST(MediaScheme, ServesFilesUpToTheStoresImageLimitOnly) {
    testing::TempDir dir;
    auto media = dir / "media";
    std::filesystem::create_directories(media / "images");
    std::ofstream(media / "images/largest.png") << "png";
    std::ofstream(media / "images/larger.png") << "png";
    // Resizing extends the file with zeros after "png", which gives the exact size without writing
    // it all. The limit itself is served; one byte more is refused.
    std::filesystem::resize_file(media / "images/largest.png", media_storage::max_image_bytes);
    std::filesystem::resize_file(media / "images/larger.png", media_storage::max_image_bytes + 1);

    auto largest = media_scheme_response(media, media.string() + "/images/largest.png");
    EXPECT_EQ(largest.status, 200);
    EXPECT_EQ(largest.bytes().size(), media_storage::max_image_bytes);
    EXPECT_EQ(largest.bytes().substr(0, 3), "png");
    EXPECT_EQ(media_scheme_response(media, media.string() + "/images/larger.png").status, 404);
}

}  // namespace
}  // namespace brivet
