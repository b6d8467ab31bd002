#include <gtest/gtest.h>

#include "remote_fixture.hpp"

namespace brivet::testing {
namespace {

using remote_workspaces::probe;

// A host's login shell or worker can answer anything: nesting far deeper than
// any real answer must be refused with the protocol sentence, never followed
// down until the stack runs out.
TEST(RemoteProbe, DeeplyNestedRepliesAreRefusedWithTheProtocolSentence) {
    RemoteHome host;
    std::string deep_objects;
    for (int i = 0; i < 1'000'000; ++i) deep_objects += "{\"a\":";
    deep_objects += "1" + std::string(1'000'000, '}');
    for (const std::string& data : {std::string(100'000, '[') + std::string(100'000, ']'),
                                    std::string(1'000'000, '[') + std::string(1'000'000, ']'), deep_objects}) {
        write_file(host.remote / "reply", "{\"ok\":true,\"data\":" + data + "}\n");
        auto probed = probe("replay-host", "");
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().sentence,
                  "REMOTE_PROTOCOL: The remote shell did not return the workspace JSON protocol. Check Python 3 and "
                  "shell startup output.");
    }
}

}  // namespace
}  // namespace brivet::testing
