#include "openrouter_chat/chat_runs.hpp"

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brivet {
namespace {

using namespace std::chrono_literals;
using openrouter_chat::ActiveRequest;

// A registry whose clock the test moves.
struct ChatRunsTest : ::testing::Test {
    OpenRouterChatRuns::Clock::time_point now{};
    bool clock_throws = false;
    OpenRouterChatRuns runs{[this] {
        if (clock_throws) throw std::runtime_error("clock failed");
        return now;
    }};

    std::string begin_sentence(const std::string& id) {
        auto active = runs.begin(id);
        return active ? "(admitted)" : active.error().sentence;
    }
};

TEST_F(ChatRunsTest, AtMostEightRequestsRunAndEndingOneMakesRoom) {
    std::list<ActiveRequest> running;
    for (int i = 0; i < 8; ++i) running.push_back(runs.begin("r" + std::to_string(i)).value());
    EXPECT_EQ(begin_sentence("r8"), "Too many chat replies are running. Stop one or wait for it to finish.");
    EXPECT_EQ(begin_sentence("r3"), "This chat request is already running.");
    EXPECT_EQ(runs.running(), 8u);
    running.erase(running.begin());
    EXPECT_EQ(runs.running(), 7u);
    EXPECT_EQ(begin_sentence("r8"), "(admitted)");
    EXPECT_EQ(runs.running(), 7u) << "the admitted request ended with its guard";
}

TEST_F(ChatRunsTest, InvalidIdsLeaveNoTrace) {
    for (std::string id : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a b")}) {
        EXPECT_EQ(begin_sentence(id), "Invalid chat request ID.");
        EXPECT_EQ(runs.cancel(id).error().sentence, "Invalid chat request ID.");
    }
    EXPECT_EQ(runs.running(), 0u);
    clock_throws = true;
    EXPECT_EQ(begin_sentence("fine"), "(admitted)") << "nothing remembered: the clock was not needed";
}

TEST_F(ChatRunsTest, ACancelBeforeTheStartRefusesItFor180Seconds) {
    ASSERT_TRUE(runs.cancel("early"));
    now += 179s;
    EXPECT_EQ(begin_sentence("early"), "OpenRouter request cancelled.");
    EXPECT_EQ(begin_sentence("early"), "OpenRouter request cancelled.") << "the entry stays until it ages out";
    now += 1s;
    EXPECT_EQ(begin_sentence("early"), "(admitted)");
}

TEST_F(ChatRunsTest, AnotherCancelOfTheSameIdRestartsItsTime) {
    ASSERT_TRUE(runs.cancel("again"));
    now += 100s;
    ASSERT_TRUE(runs.cancel("again"));
    now += 100s;
    EXPECT_EQ(begin_sentence("again"), "OpenRouter request cancelled.");
}

TEST_F(ChatRunsTest, At128RememberedCancelsTheOldestIsForgotten) {
    for (int i = 0; i < 129; ++i) {
        ASSERT_TRUE(runs.cancel("c" + std::to_string(i)));
        now += 1ms;
    }
    EXPECT_EQ(begin_sentence("c0"), "(admitted)");
    EXPECT_EQ(begin_sentence("c1"), "OpenRouter request cancelled.");
    EXPECT_EQ(begin_sentence("c128"), "OpenRouter request cancelled.");
}

TEST_F(ChatRunsTest, CancellingARunningRequestSignalsItOnceAndKeepsItsEntry) {
    auto active = runs.begin("live").value();
    EXPECT_FALSE(active.cancel().ready());
    ASSERT_TRUE(runs.cancel("live"));
    EXPECT_TRUE(active.cancel().ready());
    EXPECT_EQ(runs.running(), 1u);
    ASSERT_TRUE(runs.cancel("live"));
    EXPECT_EQ(begin_sentence("live"), "This chat request is already running.");
}

TEST_F(ChatRunsTest, AWaiterIsWokenByTheCancelOrByTheEndOfTheRegistration) {
    auto active = runs.begin("w").value();
    auto wakeup = std::make_shared<openrouter_chat::Wakeup>();
    active.cancel().watch(wakeup);
    auto seen = wakeup->generation();
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        (void)runs.cancel("w");
    });
    wakeup->wait_until(seen, OpenRouterChatRuns::Clock::now() + 10s);
    canceller.join();
    EXPECT_TRUE(active.cancel().ready());

    // A dropped sender makes the receiver ready as well.
    auto [sender, receiver] = openrouter_chat::cancel_signal();
    { auto dropped = std::move(sender); }
    EXPECT_TRUE(receiver.ready());
}

TEST_F(ChatRunsTest, AFailureUnderTheLockMakesTheStateUnavailable) {
    auto active = runs.begin("held").value();
    ASSERT_TRUE(runs.cancel("gone"));
    clock_throws = true;
    EXPECT_THROW((void)runs.begin("other"), std::runtime_error);
    clock_throws = false;
    EXPECT_EQ(begin_sentence("other"), "Chat request state is unavailable.");
    EXPECT_EQ(runs.cancel("other").error().sentence, "Chat request state is unavailable.");
}

}  // namespace
}  // namespace brivet
