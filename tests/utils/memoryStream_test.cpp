/*
 * Exercises the position and buffer rules of the in-memory stream: seeking, overwriting, growing
 * and copying. Seeks are clamped between zero and the size, so a position past the data cannot
 * arise from them. Writes go in at the current position and extend the stream only where they run
 * past its end.
 */
#include "memoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace mosaro;

TEST(MemoryStream, SeekTable) {
    constexpr int64_t big = int64_t(1) << 32;
    constexpr int64_t maxOff = std::numeric_limits<int64_t>::max();
    constexpr int64_t minOff = std::numeric_limits<int64_t>::min();
    struct Row {
        int64_t from;
        SeekOrigin origin;
        int64_t offset;
        int64_t expected;
    };
    // An End seek goes to size minus offset, clamped: 10 - 3 = 7, while 10 - (-5) = 15 becomes 10.
    // In the extreme rows 5 + INT64_MAX and 10 - INT64_MIN do not fit in 64 bits, so the clamp has
    // to work without computing them directly.
    const Row rows[] = {
        {0, SeekOrigin::End, 3, 7},  // counts backwards from the end
        {0, SeekOrigin::End, 0, 10},
        {0, SeekOrigin::End, -5, 10},
        {0, SeekOrigin::Start, 20, 10},
        {0, SeekOrigin::Start, -1, 0},
        {4, SeekOrigin::Current, 3, 7},
        {4, SeekOrigin::Current, -9, 0},
        // All 64 bits count: 2^32 + 3 is far past the end, not 3.
        {0, SeekOrigin::Start, big + 3, 10},
        {5, SeekOrigin::Current, -big, 0},
        {5, SeekOrigin::Current, maxOff, 10},
        {5, SeekOrigin::Current, minOff, 0},
        {0, SeekOrigin::End, minOff, 10},
        {0, SeekOrigin::End, maxOff, 0},
    };
    for (const Row& r : rows) {
        TJQMemoryStream s;
        s.writeAnsi("0123456789");
        s.seekTo(r.from);
        EXPECT_EQ(s.seek(r.origin, r.offset), r.expected) << r.from << " " << int(r.origin) << " " << r.offset;
        EXPECT_EQ(s.position(), r.expected);
    }
}

TEST(MemoryStream, WritesOverwriteAndExtend) {
    TJQMemoryStream s;
    EXPECT_FALSE(s.utf8());
    s.writeAnsi("abcdef");
    s.seekTo(4);
    // Two of the three bytes replace "ef" and the third extends the stream, which is why the size
    // is 7.
    EXPECT_EQ(s.writeAnsi("XYZ"), 3);
    EXPECT_EQ(s.size(), 7);
    EXPECT_EQ(s.readAllToString(), "abcdXYZ");
    EXPECT_EQ(s.write("q", 0), 0);
    EXPECT_EQ(s.write("q", -1), 0);
    char c;
    EXPECT_EQ(s.read(&c, -1), 0);
    // Growth past the first capacity keeps every byte.
    TJQMemoryStream g;
    std::string all;
    // The pieces add up to 13890 bytes, written in small steps so that growth happens between
    // writes.
    for (int i = 0; i < 3000; ++i) {
        std::string piece = std::to_string(i) + ",";
        g.writeAnsi(piece);
        all += piece;
    }
    EXPECT_EQ(g.readAllToString(), all);
}

TEST(MemoryStream, CreateFromStreamCopiesTheRestAndRewinds) {
    TJQMemoryStream src;
    std::string data;
    for (int i = 0; i < 12000; ++i) data += char('a' + i % 26);
    src.writeAnsi(data);
    src.seekTo(7);
    // Copying starts at the source's current position, so the first 7 bytes are left out, and it
    // leaves the source at its end.
    auto copy = TJQMemoryStream::CreateFromStream(src);
    EXPECT_EQ(copy->position(), 0);
    EXPECT_EQ(copy->readAllToString(), data.substr(7));
    EXPECT_TRUE(src.eof());
}
