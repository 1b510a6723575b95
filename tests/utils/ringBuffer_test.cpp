/*
 * Checks a bounded string queue, first from one thread and then under concurrent load. A put into
 * a full ring discards the oldest item and counts it, so everything put is later either taken or
 * counted as dropped. A blocking take ends with an item or, on a stop request, with
 * InterruptedException, while tryTake on an empty ring returns an empty string.
 */
#include "ringBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "exceptions.h"

using namespace mosaro;
using namespace std::chrono_literals;

TEST(RingBufferTest, FullRingDropsOldest) {
    TStringCircularBuffer ring(3);
    EXPECT_EQ(ring.capacity(), 3);
    for (const char* s : {"a", "b", "c", "d", "e"}) ring.put(s);
    // A ring of capacity 3 holds one item more than that, so of five puts only "a" is lost.
    EXPECT_EQ(ring.itemCount(), 4);
    EXPECT_EQ(ring.droppedCount(), 1u);
    std::vector<std::string> taken;
    while (!ring.isEmpty()) taken.push_back(ring.tryTake());
    EXPECT_EQ(taken, (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_EQ(ring.tryTake(), "");
    EXPECT_EQ(ring.itemCount(), 0);
}

TEST(RingBufferTest, HistoryReadsTakenSlotsAndWraps) {
    TStringCircularBuffer ring(3);  // 5 slots
    ring.put("a");
    ring.put("b");
    EXPECT_EQ(ring.tryTake(), "a");
    EXPECT_EQ(ring.history(0), "b");
    EXPECT_EQ(ring.history(1), "a");
    EXPECT_EQ(ring.history(2), "");                     // never written
    for (const char* s : {"c", "d", "e"}) ring.put(s);  // write index wraps to 0
    EXPECT_EQ(ring.history(0), "e");
    // With b to e in slots 1 to 4, three steps back from "e" in slot 4 reach "b". Slot 0 is the
    // next to be written and lies out of reach, hence the maximum of 3.
    EXPECT_EQ(ring.history(3), "b");
    EXPECT_EQ(ring.itemCount(), 4);
    try {
        ring.history(4);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Circular buffer history index 4 out of bounds (max 3)");
    }
}

TEST(RingBufferTest, BlockedTakeEndsOnPutOrStop) {
    TStringCircularBuffer ring(5);
    std::stop_source source;
    std::string got;
    std::thread consumer([&] { got = ring.take(source.get_token()); });
    std::this_thread::sleep_for(20ms);
    ring.put("x");
    consumer.join();
    // got is a plain string, so it may be read only after the join.
    EXPECT_EQ(got, "x");

    std::atomic<bool> interrupted{false};
    std::thread waiter([&] {
        try {
            ring.take(source.get_token());
        } catch (const InterruptedException&) {
            interrupted = true;
        }
    });
    std::this_thread::sleep_for(20ms);
    source.request_stop();
    waiter.join();
    EXPECT_TRUE(interrupted);
}

TEST(RingBufferTest, ProducersUnderLoadLoseOnlyCountedItems) {
    TStringCircularBuffer ring(50);
    std::stop_source source;
    constexpr int kProducers = 4, kEach = 5000;
    std::atomic<long> taken{0};
    std::thread consumer([&] {
        try {
            for (;;) {
                ring.take(source.get_token());
                ++taken;
            }
        } catch (const InterruptedException&) {
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) ring.put("line");
        });
    for (auto& t : producers) t.join();
    while (!ring.isEmpty()) std::this_thread::sleep_for(1ms);
    source.request_stop();
    consumer.join();
    EXPECT_EQ(taken + static_cast<long>(ring.droppedCount()), kProducers * kEach);
}
