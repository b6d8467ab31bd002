#include "host/delivery_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"

namespace brivet::host {
namespace {

std::string entry(int index) { return "[\"c\",\"run\",{\"index\":" + std::to_string(index) + "}]"; }

// The indexes a delivery script carries, in its order.
std::vector<int> indexes(const std::string& script) {
    constexpr std::string_view opening = "__brivetHost.deliver(";
    EXPECT_TRUE(script.starts_with(opening) && script.ends_with(")")) << script;
    std::vector<int> out;
    for (const Json& item : Json::parse(script.substr(opening.size(), script.size() - opening.size() - 1))) {
        out.push_back(item[2]["index"].get<int>());
    }
    return out;
}

// A stream: entries arrive between any two turns of the window's thread,
// which is woken for each frame, and the page runs each script before the
// frame ends. A slow stream goes one batch per frame; a fast one, whose
// batches would be large, goes as fast as the page takes it.
TEST(DeliveryQueue, AStreamGoesInOrderInBatchesPacedByFrames) {
    constexpr std::size_t script_bytes = 200;  // room for six entries
    constexpr std::size_t paced_bytes = 180;
    struct Case {
        int per_frame;
        std::size_t fewest_scripts, most_scripts;  // in a frame
    };
    for (const Case& c : {Case{3, 1, 1}, Case{5, 1, 1}, Case{13, 1, 3}}) {
        SCOPED_TRACE(c.per_frame);
        DeliveryQueue queue(script_bytes, paced_bytes);
        int pushed = 0;
        std::vector<int> received;
        for (std::int64_t frame = 1; frame <= 40; ++frame) {
            int wakes = 0;
            for (int i = 0; i < c.per_frame; ++i) wakes += queue.push({1, entry(pushed++)});
            EXPECT_LE(wakes, 1) << "one wake-up at a time";
            std::size_t scripts = 0;
            for (;;) {
                auto step = queue.take(1, frame);
                EXPECT_FALSE(queue.take(1, frame).script) << "one script in the page at a time";
                if (!step.script) {
                    EXPECT_TRUE(step.wait_for_frame);
                    break;
                }
                EXPECT_LE(step.script->size(), script_bytes);
                auto batch = indexes(*step.script);
                received.insert(received.end(), batch.begin(), batch.end());
                ++scripts;
                if (!queue.delivered()) break;
            }
            if (frame > 2) {
                EXPECT_GE(scripts, c.fewest_scripts) << "frame " << frame;
                EXPECT_LE(scripts, c.most_scripts) << "frame " << frame;
            }
        }
        std::vector<int> expected;
        for (int i = 0; i < static_cast<int>(received.size()); ++i) expected.push_back(i);
        EXPECT_EQ(received, expected) << "nothing lost, doubled or reordered";
        EXPECT_GE(received.size(), static_cast<std::size_t>(pushed - c.per_frame - 8)) << "no backlog builds up";
    }
}

TEST(DeliveryQueue, TheNextScriptWaitsForTheNextFrame) {
    DeliveryQueue queue;
    EXPECT_TRUE(queue.push({1, entry(0)}));
    auto first = queue.take(1, 7);
    ASSERT_TRUE(first.script);
    EXPECT_EQ(indexes(*first.script), std::vector<int>{0});

    EXPECT_FALSE(queue.push({1, entry(1)})) << "the script in the page wakes the thread when it is run";
    EXPECT_FALSE(queue.push({1, entry(2)}));
    EXPECT_TRUE(queue.delivered());
    auto same_frame = queue.take(1, 7);
    EXPECT_FALSE(same_frame.script);
    EXPECT_TRUE(same_frame.wait_for_frame);
    EXPECT_TRUE(queue.waiting_for_frame());
    EXPECT_FALSE(queue.push({1, entry(3)})) << "the frame callback takes it along";

    auto next_frame = queue.take(1, 8);
    ASSERT_TRUE(next_frame.script);
    EXPECT_EQ(indexes(*next_frame.script), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.waiting_for_frame());
    EXPECT_FALSE(queue.delivered()) << "nothing left";
    EXPECT_FALSE(queue.busy());
}

// A call's answer is what the page waits for before its next call: it goes
// at once, taking along what was queued before it, in order.
TEST(DeliveryQueue, AnAnswerDoesNotWaitForTheNextFrame) {
    DeliveryQueue queue;
    const std::string answer = "[\"a\",1,{\"index\":9}]";
    queue.push({1, entry(0)});
    ASSERT_TRUE(queue.take(1, 7).script);
    queue.delivered();
    EXPECT_TRUE(queue.push({1, answer, true})) << "the first script of the frame went: the answer wakes the thread";
    auto step = queue.take(1, 7);
    ASSERT_TRUE(step.script);
    EXPECT_EQ(indexes(*step.script), std::vector<int>{9});
    queue.delivered();

    queue.push({1, entry(1)});
    EXPECT_TRUE(queue.take(1, 7).wait_for_frame);
    EXPECT_TRUE(queue.push({1, answer, true})) << "the queue waits for a frame: the answer wakes the thread";
    step = queue.take(1, 7);
    ASSERT_TRUE(step.script);
    EXPECT_EQ(indexes(*step.script), (std::vector<int>{1, 9}));
    EXPECT_FALSE(queue.waiting_for_frame());
    EXPECT_FALSE(queue.push({1, answer, true})) << "the script in the page wakes the thread when it is run";
}

TEST(DeliveryQueue, AWindowDrawingNoFramesIsNotPaced) {
    DeliveryQueue queue;
    for (int i = 0; i < 3; ++i) {
        queue.push({1, entry(i)});
        auto step = queue.take(1, std::nullopt);
        ASSERT_TRUE(step.script) << i;
        EXPECT_EQ(indexes(*step.script), std::vector<int>{i});
        queue.delivered();
    }
}

TEST(DeliveryQueue, ANewPageDropsTheOldPagesEntriesAndItsScriptInFlight) {
    DeliveryQueue queue;
    queue.push({1, entry(0)});
    ASSERT_TRUE(queue.take(1, 1).script);
    queue.push({1, entry(1)});
    queue.push({2, entry(2)});
    queue.page_changed();  // the old page's script never reports back
    auto step = queue.take(2, 1);
    ASSERT_TRUE(step.script) << "the new page's first script is not held for the old page's frame";
    EXPECT_EQ(indexes(*step.script), std::vector<int>{2});
}

// The page reads a piece of a long answer while the next is on its way: the
// pieces after the first go a few at a time without waiting for the page to
// report the one before read, each in a turn of its own. A message queued
// behind them, or another answer, still waits for the page.
TEST(DeliveryQueue, ThePiecesOfAnAnswerGoWhileTheOneBeforeIsInThePage) {
    DeliveryQueue queue(60, 50, 2);  // room for one entry a script
    auto piece = [](int index, bool follows) { return PendingEntry{1, entry(index), true, false, follows}; };
    EXPECT_TRUE(queue.push(piece(0, false)));
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(queue.push(piece(i, true)));
    queue.push({1, entry(9)});

    auto first = queue.take(1, 7);
    ASSERT_TRUE(first.script);
    EXPECT_EQ(indexes(*first.script), std::vector<int>{0});
    EXPECT_TRUE(first.take_again) << "the next piece goes before the first is read";
    auto second = queue.take(1, 7);
    ASSERT_TRUE(second.script);
    EXPECT_EQ(indexes(*second.script), std::vector<int>{1});
    EXPECT_FALSE(second.take_again) << "two in the page at most";
    EXPECT_FALSE(queue.take(1, 7).script);

    EXPECT_TRUE(queue.delivered(1));
    auto third = queue.take(1, 7);
    ASSERT_TRUE(third.script);
    EXPECT_EQ(indexes(*third.script), std::vector<int>{2});
    EXPECT_TRUE(queue.delivered(1));
    auto last = queue.take(1, 7);
    ASSERT_TRUE(last.script);
    EXPECT_EQ(indexes(*last.script), std::vector<int>{3});
    EXPECT_FALSE(last.take_again) << "the message behind the answer waits for the page";
    EXPECT_FALSE(queue.take(1, 7).script);
    EXPECT_FALSE(queue.delivered(2)) << "a script of another page reports nothing of this one";
    EXPECT_FALSE(queue.delivered(1));
    EXPECT_TRUE(queue.delivered(1));
    auto message = queue.take(1, std::nullopt);
    ASSERT_TRUE(message.script);
    EXPECT_EQ(indexes(*message.script), std::vector<int>{9});
    EXPECT_FALSE(queue.delivered(1));
    EXPECT_FALSE(queue.busy());

    // Another answer is not a piece of the one in the page: it waits for it.
    queue.push({1, entry(10), true});
    ASSERT_TRUE(queue.take(1, std::nullopt).script);
    EXPECT_FALSE(queue.push({1, entry(11), true}));
    EXPECT_FALSE(queue.take(1, std::nullopt).script);
}

}  // namespace
}  // namespace brivet::host
