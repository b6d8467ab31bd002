#include "ipc/module_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivet {
namespace {

struct Counter {
    explicit Counter(int start) : value(start) {}
    int value;
};

TEST(ModuleState, EachTypeHasOneSlotThatItsModuleFillsOnce) {
    ModuleState state;
    Counter& filled = state.manage<Counter>(41);
    ++filled.value;
    // Every reader sees the one value the module made.
    EXPECT_EQ(&state.get<Counter>(), &filled);
    EXPECT_EQ(state.get<Counter>().value, 42);

    EXPECT_THROW(state.manage<Counter>(0), std::logic_error);
    EXPECT_EQ(state.get<Counter>().value, 42);
    EXPECT_THROW(state.get<std::string>(), std::logic_error);
}

}  // namespace
}  // namespace brivet
