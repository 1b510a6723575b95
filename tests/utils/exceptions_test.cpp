/*
 * Checks that an exception records the call stack at the point where it is constructed, and that
 * the messages come out as formatted. Small functions throw from a known depth, and the tests
 * compare the recorded frames with the names and counts this must give. The last recorded stack is
 * also kept for each thread, so one test throws from several threads at once.
 */
#include "exceptions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mosaro;

namespace {

// Without noinline the function could be merged into its caller, and its name would be missing
// from the stack.
[[gnu::noinline]] void throwInnermost() { throw IOException("deep %d", 3); }
[[gnu::noinline]] void throwMiddle() {
    throwInnermost();
    // Something has to follow the call. Otherwise the compiler may turn it into a jump, and this
    // function's frame would be gone when the stack is recorded.
    asm volatile("");
}
[[gnu::noinline]] void throwOuter() {
    throwMiddle();
    asm volatile("");
}

[[gnu::noinline]] int recurse(int n) {
    if (n == 0) throw TimeoutException("bottom");
    int r = recurse(n - 1);
    asm volatile("");
    return r + 1;
}

}  // namespace

TEST(Exceptions, RecordTheConstructingStack) {
    try {
        throwOuter();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "deep 3");
        EXPECT_STREQ(e.className(), "IOException");
        // The three throwing functions alone account for three entries.
        EXPECT_GE(e.callStack().count(), 3);
        std::string text = callStackText(e.callStack());
        EXPECT_EQ(text.front(), '[');
        EXPECT_EQ(text.back(), ']');
        EXPECT_NE(text.find("throwInnermost"), std::string::npos) << text;
        EXPECT_EQ(lastExceptionStack().frames, e.callStack().frames);
    }
}

TEST(Exceptions, DeepRecursionKeepsThirtySevenEntries) {
    try {
        // 101 nested calls are more than the record can hold, so the count must stop exactly at
        // its limit.
        recurse(100);
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.callStack().count(), kCallStackDepth);
    }
}

TEST(Exceptions, EachThreadKeepsItsOwnStack) {
    std::vector<std::thread> threads;
    // Each thread writes only its own element. These are ints because vector<bool> packs its
    // elements, and writing neighbours from several threads would be a data race.
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &ok] {
            for (int k = 0; k < 200; ++k) {
                try {
                    // Odd threads throw through throwOuter and even ones through recurse, so a
                    // stack taken from another thread could show up by the presence or absence of
                    // "throwInnermost".
                    if (i % 2)
                        throwOuter();
                    else
                        recurse(3);
                } catch (const Exception& e) {
                    std::string text = callStackText(e.callStack());
                    bool expectThrowOuter = i % 2;
                    bool has = text.find("throwInnermost") != std::string::npos;
                    // Leaving early keeps this thread's entry at 0, which the main thread reports
                    // after the join.
                    if (has != expectThrowOuter) return;
                    if (lastExceptionStack().frames != e.callStack().frames) return;
                }
            }
            ok[i] = 1;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ok[i], 1) << i;
}

TEST(Exceptions, CollectionElementMissingTexts) {
    EXPECT_STREQ(CollectionElementMissingException::CreateForIndex(5, 2).what(), "Element 5 missing (max is 2)");
    // A maximum of -1 is the highest index of an empty list and selects the other wording.
    EXPECT_STREQ(CollectionElementMissingException::CreateForIndex(0, -1).what(), "Element 0 missing (list is empty)");
    EXPECT_STREQ(CollectionElementMissingException::CreateForKey("abc").what(), "Collection element missing: abc");
    EXPECT_STREQ(CollectionElementMissingException::CreateForKey("x").className(), "CollectionElementMissingException");
}
