/*
 * Pins how the string list helpers cut, join and search text, with two small wrappers that turn
 * the out-parameter functions into returned lists so that one comparison covers count, order and
 * content.
 */
#include "strList.h"

#include <gtest/gtest.h>

using namespace mosaro;

namespace {
TStrList linesOf(std::string_view text) {
    TStrList list;
    addLines(list, text);
    return list;
}
TStrList split(std::string_view text, std::string_view delimiters) {
    TStrList list;
    splitText(text, delimiters, list);
    return list;
}
}  // namespace

// A CR ends a line and takes one directly following LF with it, while a lone LF stays in the text.
// So "a\r\r\nb" gives three lines, the middle one empty, and empty text still gives one empty
// line.
TEST(StrList, AddLinesBreaksOnlyAtCR) {
    EXPECT_EQ(linesOf("x\r\ny\rz\n"), (TStrList{"x", "y", "z\n"}));
    EXPECT_EQ(linesOf(""), (TStrList{""}));
    EXPECT_EQ(linesOf("a\r\n"), (TStrList{"a", ""}));
    EXPECT_EQ(linesOf("a\r\r\nb"), (TStrList{"a", "", "b"}));
    EXPECT_EQ(linesOf("a\nb"), (TStrList{"a\nb"}));
    TStrList list{"first"};
    addLines(list, "second");
    EXPECT_EQ(list, (TStrList{"first", "second"}));
}

TEST(StrList, JoinKeepsEveryCharacter) {
    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(join({"solo"}, ","), "solo");
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
    // Characters outside any 8-bit code page survive.
    EXPECT_EQ(join({"中文", "😀", "é"}, "|"), "中文|😀|é");
}

TEST(StrList, IndexOf) {
    const TStrList list{"alpha", "Beta", "ÉTÉ", "beta"};
    // The first match wins: ignoring case, "BETA" is found at 1 and not at 3.
    EXPECT_EQ(indexOf(list, "beta"), 3);
    EXPECT_EQ(indexOf(list, "BETA"), -1);
    EXPECT_EQ(indexOf(list, "BETA", true), 1);
    EXPECT_EQ(indexOf(list, "été", true), 2);
    EXPECT_TRUE(contains(list, "alpha"));
    EXPECT_FALSE(contains(list, "Alpha"));
}

TEST(StrList, SplitTextKeepsEmptyPieces) {
    EXPECT_EQ(split("a,,b", ","), (TStrList{"a", "", "b"}));
    EXPECT_EQ(split("a,b,", ","), (TStrList{"a", "b", ""}));
    EXPECT_EQ(split(",", ","), (TStrList{"", ""}));
    // Unlike addLines, empty text gives no piece at all.
    EXPECT_EQ(split("", ","), TStrList{});
    // Each character of the delimiter text cuts on its own.
    EXPECT_EQ(split("a;b,c", ";,"), (TStrList{"a", "b", "c"}));
    EXPECT_EQ(split("one|two", "|"), (TStrList{"one", "two"}));
    EXPECT_EQ(split("abc", ""), (TStrList{"abc"}));
}
