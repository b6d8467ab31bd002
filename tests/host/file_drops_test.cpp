#include "host/file_drops.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"

namespace brivet::host {
namespace {

using Strings = std::vector<std::string>;

TEST(FileDropsTest, OnlyLocalFilesOfAUriListBecomePathsDecoded) {
    struct Case {
        const char* uri_list;
        Strings paths;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"file:///home/ann/notes.md\r\nfile:///home/ann/My%20Pictures/caf%C3%A9.png\r\n",
              {"/home/ann/notes.md", "/home/ann/My Pictures/café.png"}},
             {"# a comment\nfile://localhost/tmp/a.txt\n\nfile:///tmp/b.txt", {"/tmp/a.txt", "/tmp/b.txt"}},
             // Another host's file, other schemes, bad escapes and a NUL are not local paths.
             {"file://server/share/a.txt\nhttps://example.com/a.png\nfile:///tmp/50%\nfile:///tmp/%zz\n"
              "file:///tmp/a%00b\nfile:relative.txt",
              {}},
             {"", {}},
         }) {
        SCOPED_TRACE(c.uri_list);
        EXPECT_EQ(paths_from_uri_list(c.uri_list), c.paths);
    }
}

TEST(FileDropsTest, EachStepCarriesThePathsAndPositionExceptALeave) {
    EXPECT_EQ(file_drag_payload({DragStep::Drop, {"/tmp/a b.png"}, 120.5, 40}).dump(),
              R"({"type":"drop","paths":["/tmp/a b.png"],"position":{"x":120.5,"y":40.0}})");
    EXPECT_EQ(file_drag_payload({DragStep::Enter, {}, 0, 0})["type"], "enter");
    EXPECT_EQ(file_drag_payload({DragStep::Over, {}, 0, 0})["type"], "over");
    EXPECT_EQ(file_drag_payload({DragStep::Leave, {"/tmp/x"}, 3, 4}).dump(), R"({"type":"leave"})");
}

}  // namespace
}  // namespace brivet::host
