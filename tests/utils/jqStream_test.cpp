/*
 * Checks how TJQMemoryStream lays out typed values, text and raw bytes, and how reads behave when
 * too little is left. The usual pattern is to write, rewind and read back, because reading and
 * writing share one position. Byte layout is compared through bytesOf and hex, which look at the
 * stored memory whatever the position is. Typed and text reads report a short read through their
 * byte count, whereas readFully throws.
 */
#include "jqStream.h"

#include <gtest/gtest.h>

#include "exceptions.h"
#include "memoryStream.h"
#include "utf8Text.h"

using namespace mosaro;

namespace {

// The explicit size keeps embedded zero bytes, which UTF-16 text is full of.
std::string bytesOf(TJQMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.memory()), s.size()); }

std::string hex(const std::string& bytes) {
    std::string out;
    // Iterating as unsigned char matters: a negative char would be sign-extended when widened to
    // int and print as FFFFFFxx.
    for (unsigned char c : bytes) out += jqFormat("%.2X ", c);
    if (!out.empty()) out.pop_back();
    return out;
}

// {75B22630-668E-11CF-A6D9-00AA0062CE6C}
const TGUID asfHeaderGuid{0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};

}  // namespace

TEST(JqStream, TypedValuesAreLittleEndianAndRoundTrip) {
    TJQMemoryStream s;
    EXPECT_EQ(s.writeGuid(asfHeaderGuid), 16);
    EXPECT_EQ(s.writeInt16(-2), 2);
    EXPECT_EQ(s.writeInt32(0x12345678), 4);
    EXPECT_EQ(s.writeInt64(-0x0102030405060708LL), 8);
    EXPECT_EQ(s.writeByte(0xAB), 1);
    EXPECT_EQ(s.writeBool(true), 4);
    EXPECT_EQ(s.writeBool(false), 4);
    // The 39 bytes follow the write order. The first three GUID fields are byte-swapped (75B22630
    // becomes 30 26 B2 75) while its last eight bytes stay as they are, and a bool takes four
    // bytes.
    EXPECT_EQ(hex(bytesOf(s)),
              "30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C "
              "FE FF 78 56 34 12 F8 F8 F9 FA FB FC FD FE AB 01 00 00 00 00 00 00 00");

    s.rewind();
    TGUID g;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint8_t b;
    bool t, f;
    EXPECT_EQ(s.readGuid(g), 16);
    EXPECT_EQ(g, asfHeaderGuid);
    s.readInt16(i16);
    s.readInt32(i32);
    s.readInt64(i64);
    s.readByte(b);
    s.readBool(t);
    s.readBool(f);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(i32, 0x12345678);
    EXPECT_EQ(i64, -0x0102030405060708LL);
    EXPECT_EQ(b, 0xAB);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_TRUE(s.eof());
}

TEST(JqStream, UnsignedReadsKeepTheHighBit) {
    TJQMemoryStream s;
    s.writeAnsi(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    s.rewind();
    uint32_t u32;
    s.readInt32(u32);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    uint16_t u16;
    s.readInt16(u16);
    EXPECT_EQ(u16, 0xFFFF);
    // The two reads above used six of the eight bytes; going back lets the 64-bit read cover all
    // of them.
    s.rewind();
    uint64_t u64;
    s.readInt64(u64);
    EXPECT_EQ(u64, ~0ULL);
}

TEST(JqStream, AnyNonZeroBoolReadsTrueAndShortReadsCount) {
    TJQMemoryStream s;
    // The length argument is needed because the literal contains zero bytes. Four bytes form a
    // bool with value 2, leaving two for the short read.
    s.writeAnsi(std::string("\x02\x00\x00\x00\x01\x02", 6));
    s.rewind();
    bool v = false;
    EXPECT_EQ(s.readBool(v), 4);
    EXPECT_TRUE(v);
    int32_t partial = -1;
    EXPECT_EQ(s.readInt32(partial), 2);
    // The two bytes that came fill the low half, and the missing high half reads as zero instead
    // of keeping the old -1.
    EXPECT_EQ(partial, 0x0201);
    uint8_t none = 7;
    EXPECT_EQ(s.readByte(none), 0);
}

TEST(JqStream, WideTextFollowsTheUtf8Flag) {
    struct Row {
        std::string text;
        bool utf8;
        std::string bytes;
    };
    // U+1F600 shows the surrogate split: 0xF600 remains after subtracting 0x10000, giving D83D and
    // DE00, stored as 3D D8 00 DE. The last row shows that a byte order mark and an embedded zero
    // pass through as ordinary characters.
    const Row rows[] = {
        {"\xC3\xA9", true, "C3 A9"},
        {"\xC3\xA9", false, "E9 00"},
        {"\xF0\x9F\x98\x80", true, "F0 9F 98 80"},
        {"\xF0\x9F\x98\x80", false, "3D D8 00 DE"},
        {std::string("\xEF\xBB\xBF"
                     "a\0b",
                     6),
         false, "FF FE 61 00 00 00 62 00"},
    };
    for (const Row& row : rows) {
        TJQMemoryStream s;
        s.setUtf8(row.utf8);
        s.writeWide(row.text);
        EXPECT_EQ(hex(bytesOf(s)), row.bytes) << row.text;

        TJQMemoryStream w;
        w.setUtf8(row.utf8);
        // Feeds the same text in as UTF-16, so both writeWide overloads must produce identical
        // bytes.
        std::u16string wide;
        forEachCodePoint(row.text, [&](char32_t cp) { appendUtf16(wide, cp); });
        w.writeWide(wide);
        EXPECT_EQ(hex(bytesOf(w)), row.bytes) << row.text;
    }
    TJQMemoryStream empty;
    EXPECT_EQ(empty.writeWide(std::string()), 0);
    EXPECT_EQ(empty.writeAnsi(""), 0);
    EXPECT_EQ(empty.size(), 0);
}

TEST(JqStream, FormattedWritesUseTheSystemNotation) {
    TJQMemoryStream s;
    s.writeAnsiFmt("%s=%.2d;", "n", 7);
    s.writeWideFmt("%3f", 1.5);
    // The flag was not set, so the wide part is UTF-16: 5 narrow bytes plus 4 characters of 2
    // bytes make 13. The literal is split after each \0 that precedes a digit, which would
    // otherwise extend the octal escape.
    EXPECT_EQ(bytesOf(s), std::string("n=07;1\0.\0"
                                      "5\0"
                                      "0\0",
                                      13));
}

TEST(JqStream, ReadWideAndReadAnsiAndZeroCounts) {
    TJQMemoryStream s;
    s.writeAnsi(std::string("\x41\x00\x3D\xD8\x00\xDE\x42", 7));
    s.rewind();
    std::u16string w = u"keep";
    // A count of zero leaves the target string untouched, unlike a read that comes up short.
    EXPECT_EQ(s.readWide(w, 0), 0);
    EXPECT_EQ(w, u"keep");
    EXPECT_EQ(s.readWide(w, 6), 6);
    EXPECT_EQ(w, u"A\U0001F600");
    // One byte left: no whole code unit came.
    EXPECT_EQ(s.readWide(w, 4), 1);
    // The lone byte is consumed and counted, yet the previous content is still cleared.
    EXPECT_EQ(w, u"");

    s.rewind();
    std::string a = "keep";
    EXPECT_EQ(s.readAnsi(a, 0), 0);
    EXPECT_EQ(a, "keep");
    s.seekTo(5);
    EXPECT_EQ(s.readAnsi(a, 10), 2);
    EXPECT_EQ(a, "\xDE\x42");
}

TEST(JqStream, ReadFullyReportsWhatCame) {
    TJQMemoryStream s;
    s.writeAnsi("12345");
    s.rewind();
    char buf[10];
    try {
        s.readFully(buf, 10);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Failed to readFully: 5 of 10 bytes");
    }
    // Pieces of at most 32000 bytes add up.
    TJQMemoryStream big;
    // 70001 is no multiple of 32000, so the last piece is a partial one of 6001 bytes.
    std::string data(70001, 'x');
    big.writeAnsi(data);
    big.rewind();
    std::string back(data.size(), '\0');
    big.readFully(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, data);
    // The position is at the end here, so readAllToString must start from the beginning by itself.
    EXPECT_EQ(big.readAllToString(), data);
}
