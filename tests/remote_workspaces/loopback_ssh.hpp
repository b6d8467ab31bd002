#pragma once

// The test fixture around loopback_sshd.hpp: a RemoteHome whose ssh reaches
// a throw-away OpenSSH server on loopback as "loopback-host" (known) and
// "stranger-host" (unknown host key).

#include <gtest/gtest.h>

#include "remote_workspaces/loopback_sshd.hpp"
#include "remote_workspaces/remote_fixture.hpp"

namespace brivet::testing {

class LoopbackSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoopbackSshd::installed())
            GTEST_SKIP() << "openssh-server is not installed (scripts/install-deps.sh adds it)";
        auto failed = sshd.start(host.home.dir.path(), host.remote);
        ASSERT_FALSE(failed) << *failed;
    }

    RemoteHome host{false};
    LoopbackSshd sshd;
};

}  // namespace brivet::testing
