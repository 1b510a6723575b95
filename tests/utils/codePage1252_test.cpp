/*
 * Checks the conversion between UTF-8 text and code page 1252 in both directions. Single
 * characters are compared with python3, whole strings with fixed expectations.
 */
#include "codePage1252.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandOutput.h"

using namespace mosaro;

// python3's own cp1252 codec is the reference for the defined bytes.
TEST(CodePage1252, MatchesPythonForEveryDefinedByte) {
    const std::vector<std::string> lines = mosaro::testing::commandOutputLines(
        "python3 -c 'for b in range(256):\n"
        "  try: print(ord(bytes([b]).decode(\"cp1252\")))\n"
        "  except UnicodeDecodeError: print(-1)'");
    // The line number is the byte value. Python prints -1 for a byte it has no character for, so
    // the count stays in step.
    int b = 0;
    for (const std::string& line : lines) {
        const long cp = std::stol(line);
        if (cp >= 0) {
            EXPECT_EQ(static_cast<long>(fromCp1252Char(static_cast<unsigned char>(b))), cp) << b;
            EXPECT_EQ(static_cast<unsigned char>(toCp1252Char(static_cast<char32_t>(cp))), b) << b;
        }
        ++b;
    }
    // Fewer lines mean that python3 did not run to the end, and the loop would have checked too
    // little.
    EXPECT_EQ(b, 256);
}

TEST(CodePage1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // This includes the bytes python leaves undefined, which must also come back unchanged.
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);
}

TEST(CodePage1252, UnmappableBecomesQuestionMark) {
    EXPECT_EQ(toCp1252("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
    EXPECT_EQ(toCp1252("\xE4\xB8\xAD|\xF0\x9F\x98\x80|\xC4\x81"), "?|?|?");  // 中, emoji, a-macron
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(toCp1252("a\xC3"
                       "b"),
              "a?b");  // invalid UTF-8
    EXPECT_EQ(fromCp1252("\x93q\x94"), "\xE2\x80\x9Cq\xE2\x80\x9D");
}
