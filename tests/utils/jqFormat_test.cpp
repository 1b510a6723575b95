/*
 * Pins the output of jqFormat where its notation departs from printf, and shows that the process
 * locale does not affect it.
 */
#include "jqFormat.h"

#include <gtest/gtest.h>

#include <clocale>

using mosaro::jqFormat;

TEST(JqFormat, WindowsEraNotation) {
    EXPECT_EQ(jqFormat("%s=%d", std::string("a"), 5), "a=5");
    EXPECT_EQ(jqFormat("%.2d:%.2d", 5, 12), "05:12");
    EXPECT_EQ(jqFormat("%0.4x", 0xab), "00ab");
    EXPECT_EQ(jqFormat("%04X:%04X", 1, 0x1160), "0001:1160");
    // 1.005 is stored as a binary value slightly below it, so two decimals give 1.00, not 1.01.
    EXPECT_EQ(jqFormat("%f", 1.005), "1.00");  // no precision: two decimals
    EXPECT_EQ(jqFormat("%3f", 2.5), "2.50");   // width 3, still two decimals
    EXPECT_EQ(jqFormat("%.3f", 2.5), "2.500");
    EXPECT_EQ(jqFormat("%u", -1), "4294967295");
    EXPECT_EQ(jqFormat("%d", 1LL << 40), "1099511627776");
    EXPECT_EQ(jqFormat("100%%"), "100%");
    EXPECT_EQ(jqFormat("%-4s|", "ab"), "ab  |");
}

TEST(JqFormat, IgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "");
    EXPECT_EQ(jqFormat("%f", 1234.5), "1234.50");
    std::setlocale(LC_ALL, saved.c_str());
}
