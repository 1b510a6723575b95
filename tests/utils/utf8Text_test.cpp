/*
 * Checks conversion between UTF-8 and 16-bit text, repair of invalid bytes, and trimming and
 * replacing. For invalid input the reference is Python's decoder: the inputs go to it as hex, and
 * its answers are compared as hex with the converted or sanitized bytes. Rules that differ from
 * Python, dropping a leading byte order mark and stopping at a zero character, have literal
 * expectations of their own. The comparisons therefore need python3 on the machine.
 */
#include "utf8Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commandOutput.h"

using namespace mosaro;
using mosaro::testing::commandOutputLines;
using mosaro::testing::hexOf;

namespace {

// python3's decoder with "replace" follows the same maximal-subpart rule.
std::vector<std::string> pythonDecode(const std::vector<std::string>& inputs) {
    // Prints one line of hex for each argument, in argument order, so answers can be matched to
    // inputs by index. The "x" put before each input below is skipped by the patched h[1:].
    std::string cmd =
        "python3 -c 'import sys\n"
        "for h in sys.argv[1:]:\n"
        "  print(bytes.fromhex(h).decode(\"utf-8\",\"replace\").encode(\"utf-8\").hex())'";
    for (const auto& in : inputs) cmd += " x" + hexOf(in);
    // "x" keeps empty inputs as arguments; strip it on the python side.
    cmd.replace(cmd.find("bytes.fromhex(h)"), 16, "bytes.fromhex(h[1:])");
    return commandOutputLines(cmd);
}

}  // namespace

TEST(Utf8Text, ByteOrderMarkAndZeroRules) {
    // Both fields are string objects because a plain literal would end at the embedded zero. The
    // mark is dropped only at the very start; after "A" it stays as U+FEFF.
    struct Row {
        std::string in;
        std::u16string want;
    } rows[] = {
        {"", u""},
        {"\xEF\xBB\xBF"
         "A",
         u"A"},
        {"\xEF\xBB\xBF", u""},
        {"A\xEF\xBB\xBF", u"A\uFEFF"},
        {"\xEF\xBB", u"\uFFFD"},  // two bytes are no mark
        {std::string("ab\0cd", 5), u"ab"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D"},
    };
    for (const auto& r : rows) EXPECT_EQ(utf8ToWide(r.in), r.want) << hexOf(r.in);
}

TEST(Utf8Text, InvalidSequencesMatchPython) {
    // The number of replacement characters matters too: a cut but so far valid sequence such as
    // "\xE4\xB8" becomes one, while "\xC0\x80" becomes two, as neither byte can start a character.
    // No input holds a zero byte or a leading mark, which the wide conversion treats differently
    // from Python.
    const std::vector<std::string> inputs = {
        "\xC0\x80",          // overlong NUL
        "\x80",              // lone continuation
        "a\xE4\xB8",         // truncated
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xE0\x80\xAF",      // overlong three-byte
        "\xF0\x9F\x98"
        "x",                     // truncated four-byte before ASCII
        "\xFE\xFF\xC3",          // never-valid bytes, then a cut lead
        "\xE2\x82\xAC\xC3\xA9",  // valid
        "\xEF\xBF\xBD",          // a real U+FFFD stays
    };
    const auto expected = pythonDecode(inputs);
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The round trip through 16-bit text and the direct repair must give the same bytes, so
        // both are held against one answer.
        EXPECT_EQ(hexOf(wideToUtf8(utf8ToWide(inputs[i]))), expected[i]) << hexOf(inputs[i]);
        EXPECT_EQ(hexOf(sanitizeUtf8(inputs[i])), expected[i]) << hexOf(inputs[i]);
    }
}

TEST(Utf8Text, RandomBytesMatchPython) {
    std::mt19937 rng(7);
    std::vector<std::string> inputs;
    // Drawing from a small set makes nearly valid sequences far more frequent than drawing from
    // all 256 values. The set lacks 0x00 and 0xBB, so neither a zero nor a byte order mark can
    // come up.
    const unsigned char interesting[] = {0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF5, 0xA0, 0x9F, 0x90, 0x8F, 0xFF};
    for (int i = 0; i < 200; ++i) {
        std::string s;
        // One to eight bytes, so no input is empty.
        const int n = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) s += static_cast<char>(interesting[rng() % sizeof interesting]);
        inputs.push_back(s);
    }
    const auto expected = pythonDecode(inputs);
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 did not answer";
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(hexOf(sanitizeUtf8(inputs[i])), expected[i]) << hexOf(inputs[i]);
}

TEST(Utf8Text, WideToUtf8) {
    EXPECT_EQ(wideToUtf8(u"\U0001F600\u00E9"), "\xF0\x9F\x98\x80\xC3\xA9");
    // The literal is split because a hex escape takes in all hex digits that follow, and "a" is
    // one.
    EXPECT_EQ(wideToUtf8(std::u16string(u"\xD83D"
                                        u"a")),
              "\xEF\xBF\xBD"
              "a");                                                       // lone high surrogate
    EXPECT_EQ(wideToUtf8(std::u16string(1, u'\xDE00')), "\xEF\xBF\xBD");  // lone low surrogate
    EXPECT_EQ(wideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(Utf8Text, ValidityAndLength) {
    // A real U+FFFD in the text is valid, so its presence alone does not mean that something was
    // replaced.
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"));
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));
    EXPECT_FALSE(isValidUtf8("a\xE4\xB8"));
    // Counts 16-bit units and not characters: 1 for "a", 1 for the accented letter and 2 for the
    // surrogate pair.
    EXPECT_EQ(utf16Length("a\xC3\xA9\xF0\x9F\x98\x80"), 4u);
}

TEST(Utf8Text, TrimAndReplace) {
    EXPECT_EQ(wideTrim(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(wideTrim(" \t "), "");

    // Without rfReplaceAll only the first match changes. Matches are taken from the left and do
    // not overlap, so "aaa" with "aa" to "b" gives "ba". An empty search text changes nothing, and
    // ignoring case also covers accented letters.
    struct Row {
        const char *text, *oldPart, *newPart;
        unsigned flags;
        const char* want;
    } rows[] = {
        {"a-b-c", "-", "+", rfNone, "a+b-c"},
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"%folder% %FOLDER%", "%folder%", "/x", rfReplaceAll, "/x %FOLDER%"},
        {"%folder% %FOLDER%", "%folder%", "/x", rfReplaceAll | rfIgnoreCase, "/x /x"},
        {"\xC3\x89t\xC3\xA9 ok", "\xC3\xA9t\xC3\x89", "e", rfIgnoreCase, "e ok"},
        {"aaa", "aa", "b", rfReplaceAll, "ba"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "abcd", "x", rfReplaceAll, "abc"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(wideStringReplace(r.text, r.oldPart, r.newPart, r.flags), r.want) << r.text << " / " << r.oldPart;
}
