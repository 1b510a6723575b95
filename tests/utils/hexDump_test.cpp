/*
 * Compares hex dumps with exact expected text. Most tests cut a dump into lines and check one
 * property at a time: column positions, the gap after the eighth byte, printable characters or
 * offset labels. The last covers empty input and refused ranges.
 */
#include "hexDump.h"

#include <gtest/gtest.h>

#include <vector>

using mosaro::hexDump;
using mosaro::hexDumpRange;

namespace {

std::vector<std::string> linesOf(const std::string& dump) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < dump.size()) {
        std::size_t end = dump.find("\r\n", pos);
        if (end == std::string::npos) {
            // The marker makes a last line without CR LF fail the comparisons.
            lines.push_back(dump.substr(pos) + "<no CR LF>");
            break;
        }
        lines.push_back(dump.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

}  // namespace

TEST(HexDump, TheReferenceExample) {
    // The zero byte is added as a char, since a literal would stop there. That makes 19 bytes: one
    // full line and three more.
    const std::string data = std::string("Hello, World!\r\n") + '\0' + "ABC";
    EXPECT_EQ(hexDump(data),
              "0000:0000: 48 65 6C 6C 6F 2C 20 57   6F 72 6C 64 21 0D 0A 00  Hello, World!...\r\n"
              "0000:0010: 41 42 43                                           ABC             \r\n");
}

TEST(HexDump, PrintableColumnAlignsForEveryLastLineLength) {
    // The byte area is 16 times 3 characters, 2 more for the middle gap and 1 before the text: 51.
    constexpr std::size_t kColumn = 11 + 51;  // offset text, then the byte area of a full line
    // The lengths lie on and around the half line and the full line, where padding changes.
    for (std::size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 32}) {
        std::string data(n, 'x');
        auto lines = linesOf(hexDump(data));
        ASSERT_EQ(lines.size(), (n + 15) / 16) << n;
        for (const auto& line : lines) {
            ASSERT_EQ(line.size(), kColumn + 16) << n << ": " << line;
            EXPECT_EQ(line.substr(kColumn, 1), "x") << n << ": " << line;
        }
        const std::string& last = lines.back();
        // For 17 bytes there are two lines, and 17 - 16 leaves 1 in the last.
        const std::size_t inLast = n - (lines.size() - 1) * 16;
        EXPECT_EQ(last.substr(kColumn), std::string(inLast, 'x') + std::string(16 - inLast, ' ')) << n;
    }
}

TEST(HexDump, EightAndNineBytesKeepTheGapAfterTheEighth) {
    EXPECT_EQ(linesOf(hexDump(std::string(8, 'A')))[0],
              "0000:0000: 41 41 41 41 41 41 41 41                            AAAAAAAA        ");
    EXPECT_EQ(linesOf(hexDump(std::string(9, 'A')))[0],
              "0000:0000: 41 41 41 41 41 41 41 41   41                       AAAAAAAAA       ");
}

TEST(HexDump, PrintableRangeIs32To127) {
    const std::string data = "\x1F\x20\x7F\x80";
    // The text column starts at 11 + 51 = 62. 0x7F passes through as itself, while 0x1F and 0x80
    // become dots.
    EXPECT_EQ(linesOf(hexDump(data))[0].substr(62), ". \x7F.            ");
}

TEST(HexDump, OffsetLabelsOfALongDump) {
    std::vector<std::uint8_t> data(70000, 0xAB);
    auto lines = linesOf(hexDump(data));
    ASSERT_EQ(lines.size(), 4375u);
    EXPECT_EQ(lines[1].substr(0, 11), "0000:0010: ");
    EXPECT_EQ(lines[4096].substr(0, 11), "0001:0000: ");
    EXPECT_EQ(lines.back().substr(0, 11), "0001:1160: ");
}

TEST(HexDump, EmptyAndPartialRanges) {
    EXPECT_EQ(hexDump(std::string()), "<No Data>");
    std::vector<std::uint8_t> data{0x41, 0x42, 0x43, 0x44};
    EXPECT_EQ(hexDumpRange(data, 0, 0), "<No Data>");
    EXPECT_EQ(linesOf(hexDumpRange(data, 0, 2))[0].substr(62), "AB              ");
    // A start of 1 is refused although the range lies within the four bytes; the next call asks
    // for more than there is.
    EXPECT_THROW(hexDumpRange(data, 1, 2), std::invalid_argument);
    EXPECT_THROW(hexDumpRange(data, 0, 5), std::invalid_argument);
}
