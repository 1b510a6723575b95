// The Simple Index: read, written, dumped, and built from key frames.
#include <gtest/gtest.h>

#include "asfException.h"
#include "asfFactory.h"
#include "asfHeaderObjects.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// Owns the two parsed objects that CreateFromKeyFrames works from. The tests pass them on by
// reference, so a Fixture has to stay alive for the length of that call.
struct Fixture {
    std::unique_ptr<TStreamPropertiesObject> stream;
    std::unique_ptr<TFilePropertiesObject> file;
};

// Both objects are parsed from built bytes rather than filled in by hand. The key frames are the
// exception: they are no part of the object's bytes, so they are assigned after parsing.
Fixture streamWithKeyFrames(const std::vector<TKeyFrame>& frames, uint64_t playDuration) {
    Fixture f;
    auto s = streamOf(streamProperties(asfguid::VideoMedia, videoFormat(), 1));
    // The header is read first because the constructor takes it as an argument and reads on from
    // the same stream.
    AsfObjectHeader h = readAsfObjectHeader(*s);
    f.stream = std::make_unique<TStreamPropertiesObject>(*s, h);
    f.stream->keyFrames() = frames;
    auto fs = streamOf(fileProperties(2, playDuration));
    AsfObjectHeader fh = readAsfObjectHeader(*fs);
    f.file = std::make_unique<TFilePropertiesObject>(*fs, fh);
    return f;
}

std::vector<uint32_t> packetNumbers(const TSimpleIndexObject& index) {
    std::vector<uint32_t> n;
    for (size_t i = 0; i < index.entryCount(); ++i) n.push_back(index.entry(i).packetNumber());
    return n;
}

// Entry i stands for the time i * interval and names the last key frame at or before it. With
// frames at 1500 and 2500 ms, the entries for 0 and 1 s fall back on the first frame (packet 3), 2
// s also gives 3, and 3 s gives 7. In the last case the duration covers only 1 s, but the key
// frame at 3000 ms stretches the index to three entries.
TEST(AsfSimpleIndex, EntriesNameTheLatestKeyFrame) {
    struct Case {
        const char* name;
        // In each frame the first value is the time in milliseconds, the third the packet number
        // and the fourth the packet count, whose largest value becomes maxPacketCount.
        std::vector<TKeyFrame> frames;
        // Counted in 100-nanosecond units, unlike the key frame times: 60000000 is 6 s, which
        // gives six entries at a one-second interval.
        uint64_t playDuration;
        std::vector<uint32_t> packets;
        uint32_t maxPacketCount;
    } cases[] = {
        {"three key frames",
         {{0, 0, 0, 1, 1}, {2000, 0, 10, 1, 1}, {4000, 0, 20, 1, 1}},
         60000000,
         {0, 0, 10, 10, 20, 20},
         1},
        {"first key frame late", {{1500, 0, 3, 1, 1}, {2500, 0, 7, 3, 1}}, 40000000, {3, 3, 3, 7}, 3},
        {"single key frame", {{0, 0, 4, 2, 1}}, 30000000, {4, 4, 4}, 2},
        {"play duration before the last key frame", {{0, 0, 0, 1, 1}, {3000, 0, 9, 1, 1}}, 10000000, {0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        Fixture f = streamWithKeyFrames(c.frames, c.playDuration);
        auto index = TSimpleIndexObject::CreateFromKeyFrames(*f.stream, *f.file, 10000000);
        EXPECT_EQ(packetNumbers(*index), c.packets) << c.name;
        EXPECT_EQ(index->maximumPacketCount(), c.maxPacketCount) << c.name;
        EXPECT_TRUE(index->fileId() == f.file->fileId());
    }
}

TEST(AsfSimpleIndex, CallerErrorsRaise) {
    Fixture none = streamWithKeyFrames({}, 60000000);
    try {
        TSimpleIndexObject::CreateFromKeyFrames(*none.stream, *none.file, 10000000);
        FAIL();
    } catch (const ASFFormatException& e) {
        EXPECT_STREQ(e.what(), "Not enough keyframes to create index");
    }
    Fixture one = streamWithKeyFrames({{0, 0, 0, 1, 1}}, 60000000);
    // 10000 units are one millisecond, the resolution of the key frame times. 9999 is the largest
    // interval refused and 10000 the smallest accepted.
    EXPECT_THROW(TSimpleIndexObject::CreateFromKeyFrames(*one.stream, *one.file, 9999), ASFFormatException);
    EXPECT_NO_THROW(TSimpleIndexObject::CreateFromKeyFrames(*one.stream, *one.file, 10000));
    // A play duration from the file cannot make the index grow without bound.
    Fixture endless = streamWithKeyFrames({{0, 0, 0, 1, 1}}, 1ULL << 62);
    // 2^62 / 10000 is about 4.6e14 entries, far more than the 32-bit entry count can express.
    EXPECT_THROW(TSimpleIndexObject::CreateFromKeyFrames(*endless.stream, *endless.file, 10000), ASFFormatException);
}

// The declared count is separate from the entries actually written, so a test can make the two
// disagree while the object's size field stays true to its content.
Bytes indexObject(uint32_t declaredCount, const std::vector<std::pair<uint32_t, uint16_t>>& entries) {
    B content;
    content.guid(asfguid::make(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)).u64(10000000).u32(3).u32(declaredCount);
    for (const auto& [packet, count] : entries) content.u32(packet).u16(count);
    return object(asfguid::SimpleIndex, content);
}

TEST(AsfSimpleIndex, ReadWrittenAndDumped) {
    Bytes bytes = indexObject(2, {{0, 1}, {17, 3}});
    auto s = streamOf(bytes);
    auto o = createAsfObject(*s);
    auto* index = dynamic_cast<TSimpleIndexObject*>(o.get());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->entryCount(), 2u);
    EXPECT_EQ(index->entry(1).packetCount(), 3);
    // 24 header bytes, 32 bytes of fixed fields and two entries of 6 bytes each: 24 + 32 + 12 =
    // 68.
    EXPECT_EQ(index->totalSize(), 68);
    EXPECT_EQ(written(*index), bytes);
    // An entry stores no time. The first column is the entry's position times the interval, hence
    // 0 and 10000000.
    EXPECT_EQ(index->describeFields(),
              "File Id [128] :                   {00000001-0002-0003-0405-060708090A0B}\r\n"
              "Index Entry Time Interval [64] :  10000000\r\n"
              "Maximum Packet Count [32] :       3\r\n"
              "Index Entries Count [32] :        2\r\n"
              "\r\nTime       Pkt Number  Pkt Count\r\n"
              "         0:          0 (1 packets)\r\n"
              "  10000000:         17 (3 packets)\r\n");
}

TEST(AsfSimpleIndex, EntryCountMustFitTheObject) {
    // This many 6-byte entries would need 0x180000000 bytes, a product that no longer fits 32
    // bits, while the object holds just one entry.
    auto s = streamOf(indexObject(0x40000000, {{0, 1}}));
    EXPECT_THROW(createAsfObject(*s), ASFFormatException);
    // The opposite mismatch: one entry is declared and two are present, so reading stops at 56 + 6
    // = 62 of 68 bytes.
    auto t = streamOf(B().raw(indexObject(1, {{0, 1}, {1, 1}})));
    try {
        createAsfObject(*t);
        FAIL();
    } catch (const ASFFormatException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Object TSimpleIndexObject did not match its declared size. Position after reading it "
                  "is 62, should be 68");
    }
}

}  // namespace
}  // namespace mosaro
