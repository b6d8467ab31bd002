#include "platform/breakable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace brivet {
namespace {

TEST(BreakableMutex, AHolderThatThrowsBreaksTheLockForGood) {
    BreakableMutex<int> counter(0);
    {
        auto guard = counter.lock();
        ASSERT_TRUE(guard);
        **guard += 1;
    }
    EXPECT_FALSE(counter.broken());
    try {
        auto guard = counter.lock();
        **guard += 1;
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(counter.broken());
    EXPECT_FALSE(counter.lock());
}

TEST(BreakableMutex, AHolderCanBreakItWithoutThrowing) {
    BreakableMutex<int> value;
    value.lock()->mark_broken();
    EXPECT_FALSE(value.lock());
}

TEST(BreakableMutex, ExcludesConcurrentHolders) {
    BreakableMutex<long> total(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) **total.lock() += 1;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(**total.lock(), 40000);
}

}  // namespace
}  // namespace brivet
