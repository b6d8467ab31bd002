// The SSH folder search over Debian's real OpenSSH, against the loopback
// server the remote-workspace tests start: the remote account's home is the
// fixture's "remote" folder.

#include <gtest/gtest.h>

#include <algorithm>

#include "directory_autocomplete/remote_names.hpp"
#include "remote_workspaces/loopback_ssh.hpp"

namespace brivet::testing {
namespace {

using directory_autocomplete::remote_names;
using Paths = std::vector<std::string>;

// A name the host's shell would act on if it ever read it unquoted.
const std::string hostile = "it's $(touch PWNED) `touch PWNED` \"q\" \\ ; & | * ~";

// Adds a tree to the remote home before each test: ordinary folders, names from the skip list, a
// name with a line break, and the hostile name both as a folder to search and as a result.
class SshFolderSearch : public LoopbackSsh {
protected:
    void SetUp() override {
        LoopbackSsh::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before `host` is used.
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(host.remote / "projects/alpha/src");
        fs::create_directories(host.remote / "projects/node_modules/package");
        fs::create_directories(host.remote / "projects/Vendor");
        fs::create_directories(host.remote / "projects/.cache");
        fs::create_directories(host.remote / "projects" / std::string("line\nbreak"));
        fs::create_directories(host.remote / hostile / "inside" / hostile);
    }

    // Sorts the paths because find reports them in the order the host's filesystem gives. A
    // failure is recorded and yields an empty list.
    Paths search(const std::string& root, const std::string& alias = "loopback-host") {
        auto names = remote_names({alias, root});
        if (!names) {
            ADD_FAILURE() << names.error().sentence;
            return {};
        }
        std::sort(names->begin(), names->end());
        return *names;
    }

    // Looks for the file that `touch PWNED` would leave in the remote home, the local home and the
    // test's own working folder.
    bool anything_ran() const {
        return fs::exists(host.remote / "PWNED") || fs::exists(host.home / "PWNED") || fs::exists("PWNED");
    }
};

// "line\nbreak" is missing from the results because a path with a control character is dropped.
TEST_F(SshFolderSearch, TildeSearchesTheHostsHomeAndSkipsWhatTheWalkSkips) {
    // work/repo is a Git repository; .local is hidden.
    EXPECT_EQ(search("~"), (Paths{hostile, hostile + "/inside", hostile + "/inside/" + hostile, "projects",
                                  "projects/alpha", "projects/alpha/src", "work"}));
    EXPECT_EQ(search("~/projects"), (Paths{"alpha", "alpha/src"}));
    EXPECT_EQ(search("~/projects/"), (Paths{"alpha", "alpha/src"}));
    EXPECT_EQ(search((host.remote / "projects").string()), (Paths{"alpha", "alpha/src"}));
    EXPECT_FALSE(anything_ran());
}

// The name is tried after "~/" and inside an absolute path, which are quoted in different ways.
TEST_F(SshFolderSearch, AHostileFolderNameNamesExactlyThatFolder) {
    EXPECT_EQ(search("~/" + hostile), (Paths{"inside", "inside/" + hostile}));
    EXPECT_EQ(search((host.remote / hostile).string()), (Paths{"inside", "inside/" + hostile}));
    EXPECT_FALSE(anything_ran());
}

// ssh refuses the first host, and cd fails on the second. Both end in the same sentence.
TEST_F(SshFolderSearch, AnUnknownHostKeyOrAMissingFolderCannotBeSearched) {
    EXPECT_EQ(remote_names({"stranger-host", "~"}).error().sentence, "Could not search this SSH folder.");
    EXPECT_EQ(remote_names({"loopback-host", "~/missing"}).error().sentence, "Could not search this SSH folder.");
}

}  // namespace
}  // namespace brivet::testing
