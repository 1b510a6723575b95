/*
 * Checks that the string buffer keeps text whole, byte for byte, through plain, formatted and list
 * appends, and stays usable after being cut or reset.
 */
#include "stringBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mosaro;

TEST(StringBuffer, AppendsTextFormatsAndLists) {
    TStringBuffer b("<a>");
    b.appendFmt("%s=%.2d;", std::string("n"), 7);
    const std::vector<std::string> list = {"x", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    b.appendList(list, ", ");
    // The typed pointer selects the overload for optional lists; a null one adds nothing, not even
    // a separator.
    const std::vector<std::string>* missing = nullptr;
    b.appendList(missing, "|");
    EXPECT_EQ(b.getString(), "<a>n=07;x, \xE4\xB8\xAD, \xF0\x9F\x98\x80");  // kept lossless
    EXPECT_EQ(b.length(), b.getString().size());
    EXPECT_EQ(TStringBuffer(std::vector<std::string>{}, ",").getString(), "");
    EXPECT_EQ(TStringBuffer(std::vector<std::string>{"a", "", "b"}, ",").getString(), "a,,b");
}

TEST(StringBuffer, LongFormattedTextIsComplete) {
    TStringBuffer b;
    // Long enough to show up a fixed-size formatting buffer: 100000 characters plus two brackets
    // make 100002.
    const std::string big(100000, 'q');
    b.appendFmt("[%s]", big);
    EXPECT_EQ(b.length(), 100002u);
    EXPECT_EQ(b.getString(), "[" + big + "]");
}

TEST(StringBuffer, TruncateAndReset) {
    TStringBuffer b("abcdef");
    b.truncateBy(2);
    EXPECT_EQ(b.getString(), "abcd");
    // Cutting 10 from the 4 characters left empties the buffer and does not wrap its length.
    b.truncateBy(10);
    EXPECT_EQ(b.getString(), "");
    b.append("xy");
    b.reset();
    EXPECT_EQ(b.length(), 0u);
    b.append('z');
    EXPECT_EQ(b.getString(), "z");  // usable after reset
}
