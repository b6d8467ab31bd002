// A Brivet's personal coding workspace under the data directory.

#include "coding_tools/workspaces.hpp"

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "support/temp_dir.hpp"

namespace brivet::coding_tools {
namespace {

namespace fs = std::filesystem;

// The three values reappear, in this order, in the text whose hash names the folder.
const chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};

TEST(WorkspaceDirectory, OneCanonicalFolderPerScopeAndBrivet) {
    // Has to exist before the first call, because the expected folders lie under its directory.
    testing::TempHome home;
    auto first = workspace_directory(scope, "ada");
    ASSERT_TRUE(first) << first.error().sentence;
    EXPECT_TRUE(fs::is_directory(*first));
    // The folder name is the SHA-256 of a compact JSON array holding the scope and then the id.
    // Another key order or spacing would hash differently and lead a Brivet away from its existing
    // folder.
    EXPECT_EQ(*first, fs::canonical(home.dir / "data/app.brivet.desktop/coding-workspaces") /
                          crypto::sha256_hex(R"([{"workspaceId":"workspace-1","userId":"user-1",)"
                                             R"("apiOrigin":"https://o.test"},"ada"])"));
    // The second call meets a folder that already exists and must return the same path.
    EXPECT_EQ(workspace_directory(scope, "ada").value(), *first);

    // The id is hashed as given, not trimmed; another scope is another folder.
    auto padded = workspace_directory(scope, " ada");
    auto other = workspace_directory({"workspace-2", "user-1", "https://o.test"}, "ada");
    ASSERT_TRUE(padded && other);
    EXPECT_NE(*padded, *first);
    EXPECT_NE(*other, *first);

    // A link in the data directory resolves to where the folder really is.
    fs::rename(home.dir / "data", home.dir / "real-data");
    fs::create_directory_symlink(home.dir / "real-data", home.dir / "data");
    EXPECT_EQ(workspace_directory(scope, "ada").value(),
              fs::canonical(home.dir / "real-data/app.brivet.desktop/coding-workspaces") / first->filename());
}

TEST(WorkspaceDirectory, RefusesBadIdentities) {
    testing::TempHome home;
    struct Case {
        chat_history::ChatScope scope;
        std::string brivet_id;
        std::string sentence;
    };
    // An id may have up to 256 characters: 257 fail here and 256 pass after the loop. Blank ids
    // are refused, although " ada" with its space is accepted above. A bad scope reports the chat
    // storage's own sentence.
    for (const auto& c : std::initializer_list<Case>{
             {scope, std::string(257, 'a'), "Invalid Brivet workspace identity."},
             {scope, " \t", "Invalid Brivet workspace identity."},
             {scope, "", "Invalid Brivet workspace identity."},
             {{" workspace-1", "user-1", "https://o.test"},
              "ada",
              "Local chat storage: invalid workspace/user/origin scope"},
         }) {
        SCOPED_TRACE(c.brivet_id);
        EXPECT_EQ(workspace_directory(c.scope, c.brivet_id).error().sentence, c.sentence);
    }
    EXPECT_TRUE(workspace_directory(scope, std::string(256, 'a')));

    // Comes last, since the calls above need a data directory and none can be worked out without
    // these two variables.
    home.env.unset("XDG_DATA_HOME").unset("HOME");
    EXPECT_EQ(workspace_directory(scope, "ada").error().sentence, "Application data is unavailable.");
}

}  // namespace
}  // namespace brivet::coding_tools
