#include "single_instance/startup_guard.hpp"

#include <gtest/gtest.h>

#include "single_instance/service.hpp"
#include "support/temp_dir.hpp"

namespace brivet {
namespace {

constexpr StartupTiming quick{std::chrono::milliseconds(10), std::chrono::seconds(1)};

TEST(StartupGuard, TheSocketNameReplacesDotsAndDashes) {
    testing::TempHome home;
    EXPECT_EQ(single_instance_socket_path("app.brivet.desktop").value(), home / "run/app_brivet_desktop_si.sock");
    EXPECT_EQ(single_instance_socket_path("my-app.x").value().filename(), "my_app_x_si.sock");
}

TEST(StartupGuard, ASecondLaunchWaitsForTheLockAndGivesUp) {
    testing::TempHome home;
    auto first = StartupGuard::acquire("app.brivet.desktop", quick);
    ASSERT_TRUE(first) << first.error();
    auto started = std::chrono::steady_clock::now();
    auto second = StartupGuard::acquire("app.brivet.desktop", quick);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Another Brivet launch did not finish starting.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(StartupGuard, TheLockIsReleasedOnceTheListenerAnswersOrNot) {
    testing::TempHome home;
    auto guard = StartupGuard::acquire("app.brivet.desktop", quick);
    ASSERT_TRUE(guard);
    EXPECT_EQ(StartupGuard::wait_for_listener(std::move(*guard)).error(),
              "Brivet could not start its single-instance listener.");
    auto again = StartupGuard::acquire("app.brivet.desktop", quick);
    ASSERT_TRUE(again) << again.error();

    auto claimed = claim_single_instance(again->socket_path());
    ASSERT_TRUE(claimed) << claimed.error();
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*claimed));
    EXPECT_TRUE(StartupGuard::wait_for_listener(std::move(*again)));
    EXPECT_TRUE(StartupGuard::acquire("app.brivet.desktop", quick));
}

TEST(StartupGuard, ALinkedLockFileOrAMissingHomeStopsStartUp) {
    testing::TempHome home;
    std::filesystem::create_directories(home / "cache/app.brivet.desktop");
    std::filesystem::create_symlink(home / "elsewhere", home / "cache/app.brivet.desktop/startup.lock");
    auto guard = StartupGuard::acquire("app.brivet.desktop", quick);
    ASSERT_FALSE(guard);
    EXPECT_NE(guard.error().find("symbolic link"), std::string::npos);

    home.env.unset("HOME").unset("XDG_CACHE_HOME");
    EXPECT_EQ(StartupGuard::acquire("app.brivet.desktop", quick).error(), "Cannot locate the Brivet startup lock.");
}

TEST(SingleInstance, ASecondClaimHandsOverAndTheFirstIsAsked) {
    testing::TempHome home;
    auto path = single_instance_socket_path("app.brivet.desktop").value();
    auto first = claim_single_instance(path);
    ASSERT_TRUE(first) << first.error();
    auto& listener = std::get<std::unique_ptr<SingleInstanceListener>>(*first);
    std::atomic<int> shown{0};
    listener->start([&] { ++shown; });

    auto second = claim_single_instance(path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    EXPECT_EQ(shown.load(), 1);

    // A stale socket left by a crash does not block the next instance.
    listener.reset();
    auto third = claim_single_instance(path);
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceListener>>(*third));
}

}  // namespace
}  // namespace brivet
