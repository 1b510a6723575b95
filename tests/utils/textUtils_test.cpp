/*
 * Fixes the edge behaviour of the text helpers: searching, cutting at separators, trimming, case
 * changes, and conversion between text and numbers or booleans. Most checks are direct calls with
 * literal results, and tables of rows serve where one input goes through several functions or
 * defaults. The conversions are called with a fallback value, so the rows show which inputs count
 * as unreadable. One test switches the process locale and has to put it back, because that setting
 * is shared with the tests that run after it.
 */
#include "textUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace mosaro;

TEST(TextUtils, SearchRoutines) {
    EXPECT_TRUE(containsText("Hello World", "o W"));
    EXPECT_FALSE(containsText("Hello World", "o w"));
    EXPECT_TRUE(containsText("Hello WÖRLD", "o wö", true));
    // An empty search text is never found; startsWith, endsWith and textPos keep the same rule,
    // even for empty in empty.
    EXPECT_FALSE(containsText("abc", ""));

    EXPECT_TRUE(startsWith("Content\\a.xml", "Content"));
    EXPECT_FALSE(startsWith("Content", "content"));
    EXPECT_TRUE(startsWith("ÉCOLE", "éco", true));
    EXPECT_FALSE(startsWith("abc", ""));
    EXPECT_FALSE(startsWith("ab", "abc"));

    EXPECT_TRUE(endsWith("movie.wmv", ".wmv"));
    EXPECT_FALSE(endsWith("movie.WMV", ".wmv"));
    EXPECT_FALSE(endsWith("", ""));
    EXPECT_FALSE(endsWith("abc", ""));
    EXPECT_FALSE(endsWith("v", ".wmv"));

    // textPos and lastCharPos count from 1 and use 0 for "not found".
    EXPECT_EQ(textPos("a=b=c", "="), 2u);
    EXPECT_EQ(textPos("a=b=c", "x"), 0u);
    EXPECT_EQ(textPos("abc", ""), 0u);
    EXPECT_EQ(lastCharPos('=', "a=b=c"), 4u);
    EXPECT_EQ(lastCharPos('x', "abc"), 0u);
    EXPECT_EQ(countChar("Inbox\\Sub\\a.xml", '\\'), 2u);
    // findAnyChar counts from 0 and returns -1 for "not found". From index 2 of "a;b,c" the next
    // delimiter is the comma at 3; a start past the end is allowed and finds nothing.
    EXPECT_EQ(findAnyChar("a;b,c", ";,", 2), 3);
    EXPECT_EQ(findAnyChar("a;b,c", ";,", 0), 1);
    EXPECT_EQ(findAnyChar("a;b,c", ";,", 4), -1);
    EXPECT_EQ(findAnyChar("a;b,c", ";,", 99), -1);
}

TEST(TextUtils, CuttingRoutines) {
    struct Row {
        const char* text;
        const char* sep;
        const char* before;
        const char* after;
        // Falls back to the whole text when nothing follows the separator, not just when the
        // separator is missing: "k=" gives "k=", while textAfter gives "".
        const char* afterOrAll;
    };
    const Row rows[] = {
        {"k=v", "=", "k", "v", "v"},   {"k=", "=", "k", "", "k="},        {"=v", "=", "", "v", "v"},
        {"k", "=", "k", "", "k"},      {"a=b=c", "=", "a", "b=c", "b=c"}, {"", "=", "", "", ""},
        {"a: b", ": ", "a", "b", "b"}, {"abc", "", "abc", "", "abc"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(textBefore(r.text, r.sep), r.before) << r.text;
        EXPECT_EQ(textAfter(r.text, r.sep), r.after) << r.text;
        EXPECT_EQ(textAfterOrAll(r.text, r.sep), r.afterOrAll) << r.text;
    }
    // Without the character, the part before is the whole text and the part after is empty, so a
    // bare file name has itself as its "before" part.
    EXPECT_EQ(textBeforeLastChar("a\\b\\c.xml", '\\'), "a\\b");
    EXPECT_EQ(textBeforeLastChar("c.xml", '\\'), "c.xml");
    EXPECT_EQ(textBeforeLastChar("\\c.xml", '\\'), "");
    EXPECT_EQ(textAfterLastChar("a\\b\\c.xml", '\\'), "c.xml");
    EXPECT_EQ(textAfterLastChar("c.xml", '\\'), "");
}

TEST(TextUtils, IndentTrimAndCase) {
    // The prefix goes at the start and after each CR LF that has text behind it. A final CR LF
    // gets none, so "a\r\nb\r\n" does not end in a stray "> ", and a lone LF starts no new line.
    EXPECT_EQ(indentLines("a\r\nb", "  "), "  a\r\n  b");
    EXPECT_EQ(indentLines("a\r\nb\r\n", "> "), "> a\r\n> b\r\n");
    EXPECT_EQ(indentLines("a\nb", "> "), "> a\nb");
    EXPECT_EQ(indentLines("", "> "), "> ");
    EXPECT_EQ(indentLines("\r\n", "> "), "> \r\n");

    EXPECT_EQ(trimText(" \t\r\n x y \x01"), "x y");
    EXPECT_EQ(trimText("\xC2\xA0x"), "\xC2\xA0x");  // only codes up to 32
    EXPECT_EQ(trimmed(" \t x y\t "), "x y");
    EXPECT_EQ(trimmed("\r x \n"), "\r x \n");  // blanks and tabs only

    EXPECT_EQ(upCaseChar(U'é'), U'É');
    EXPECT_EQ(capitalizeFirst("élan vital"), "Élan vital");
    EXPECT_EQ(capitalizeFirst("already"), "Already");
    EXPECT_EQ(capitalizeFirst(""), "");
    EXPECT_EQ(capitalizeFirst("\xFFzz"), "\xFFzz");  // invalid bytes stay as they are

    EXPECT_STREQ(boolToText(true), "true");
    EXPECT_STREQ(boolToText(false), "false");
}

TEST(TextUtils, TextToFloatIgnoresTheLocale) {
    // Copied into a string because the next setlocale call may overwrite the text this pointer
    // refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The empty name selects the locale of the environment, which may use a decimal comma. "1.5"
    // must still parse there and "1,5" must still fail.
    std::setlocale(LC_ALL, "");
    struct Row {
        const char* text;
        double expected;
    };
    // Here -1 is the fallback. Blanks around a number are accepted, but trailing text, a double
    // sign, "inf", "nan" and a value too large for a double all give the fallback.
    for (const Row& r :
         {Row{"1.5", 1.5}, Row{" -2.25 ", -2.25}, Row{"+3", 3}, Row{"1e3", 1000}, Row{"1,5", -1}, Row{"", -1},
          Row{"abc", -1}, Row{"1.5x", -1}, Row{"inf", -1}, Row{"nan", -1}, Row{"+-1", -1}, Row{"1e999", -1}})
        EXPECT_EQ(textToFloat(r.text, -1), r.expected) << r.text;
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TextUtils, FormatMetric) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatMetric("%.1f", 1500000), "1.5 M");
    EXPECT_EQ(formatMetric("%.1f", 0.002), "2.0 m");
    // Zero gives a bare "0" whatever the format, so "%.1f" does not produce "0.0".
    EXPECT_EQ(formatMetric("%.1f", 0), "0");
    EXPECT_EQ(formatMetric("%d", 0), "0");
    EXPECT_EQ(formatMetric("%.1f", 999), "999.0");
    // Scaling starts strictly above 1000: 1000 prints unscaled, while 1000.5 is divided to 1.0005
    // and prints as "1.0 k".
    EXPECT_EQ(formatMetric("%.1f", 1000), "1000.0");
    EXPECT_EQ(formatMetric("%.1f", 1000.5), "1.0 k");
    EXPECT_EQ(formatMetric("%.1f", 0.5), "500.0 m");
    EXPECT_EQ(formatMetric("%.1f", 2.5e-6), "2.5 \xC2\xB5");
    EXPECT_EQ(formatMetric("%.0f", 2e18), "2 E");
    EXPECT_EQ(formatMetric("%.0f", 1e30), "1000000000000 E");  // clamped to the last prefix
    EXPECT_EQ(formatMetric("%.0f", 1e-20), "0 f");             // clamped to the first prefix
    // Values the scaling cannot handle are formatted as they are, and terminate.
    EXPECT_EQ(formatMetric("%.1f", -1), "-1.0");
    EXPECT_EQ(formatMetric("%.1f", inf), "inf");
    EXPECT_EQ(formatMetric("%.1f", std::nan("")), "nan");
}

TEST(TextUtils, TextToBool) {
    struct Row {
        const char* text;
        bool withTrueDefault;
        bool withFalseDefault;
    };
    // The two result columns differ exactly where the text is not recognised and the default is
    // returned. Whole numbers count as true unless zero, so "-7" is true and "+0" false; fractions
    // and hex notation are not recognised.
    const Row rows[] = {
        {"true", true, true},    {" YES ", true, true},  {"1", true, true},    {"-7", true, true},
        {"false", false, false}, {"No", false, false},   {"0", false, false},  {"+0", false, false},
        {"", true, false},       {"maybe", true, false}, {"1.5", true, false}, {"0x1", true, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(textToBool(r.text, true), r.withTrueDefault) << r.text;
        EXPECT_EQ(textToBool(r.text, false), r.withFalseDefault) << r.text;
    }
}

TEST(TextUtils, PadNumberAndInitials) {
    EXPECT_EQ(padNumber(5, 3, '0'), "005");
    // The width is exact: a longer number loses its leading digits, and width 0 leaves nothing. A
    // negative width switches padding and cutting off.
    EXPECT_EQ(padNumber(12345, 3, '0'), "345");
    EXPECT_EQ(padNumber(7, 0, '0'), "");
    EXPECT_EQ(padNumber(42, -1, '0'), "42");
    EXPECT_EQ(padNumber(42, 4, ' '), "  42");

    EXPECT_EQ(initialsOf("media library server", false), "MLS");
    // A run of blanks counts as one gap, so doubled or leading blanks add no empty initials.
    EXPECT_EQ(initialsOf("  élan  vital ", false), "ÉV");
    EXPECT_EQ(initialsOf("Ardentis Mosaro", true), "am");
    EXPECT_EQ(initialsOf("", false), "");
}
