/*
 * Checks language-aware comparison and case mapping of UTF-8 text. Sorting a shuffled list shows
 * the collation order, and further tests show that it does not follow the process locale and gives
 * the same answers from several threads at once. A second comparison, localeCompareTotal,
 * separates texts that collate equal but differ in bytes. Case mapping is checked one code point
 * at a time, including characters outside the 16-bit range.
 */
#include "unicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

using namespace mosaro;

namespace {

std::vector<std::string> sortedByLocale(std::vector<std::string> v) {
    // "Less than zero" gives std::sort the strict ordering it requires; "less or equal" would
    // break it on equal texts.
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return localeCompare(a, b) < 0; });
    return v;
}

}  // namespace

TEST(UnicodeText, RootOrderIsCaseSensitiveLowerFirst) {
    // Each neighbour pair tests a rule: lower case directly before upper case, an accented letter
    // right after its base letter, and "a-b" before "ab". Byte order would put "Z" before "a" and
    // the accented e last.
    const std::vector<std::string> want = {"_x", "1", "a", "A", "a-b", "ab", "b", "B", "e", "\xC3\xA9", "f", "Z"};
    // Reversing and then rotating by five gives a start that is out of order but the same on each
    // run.
    std::vector<std::string> shuffled(want.rbegin(), want.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 5, shuffled.end());
    EXPECT_EQ(sortedByLocale(shuffled), want);
    EXPECT_NE(localeCompare("a", "A"), 0);
    EXPECT_EQ(localeCompare("abc", "abc"), 0);
}

TEST(UnicodeText, IndependentOfProcessLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    EXPECT_LT(localeCompare("a", "B"), 0);  // byte order would say otherwise
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(UnicodeText, TotalOrderBreaksCollatorTies) {
    // Precomposed and decomposed e-acute collate equal but are different bytes.
    const std::string composed = "\xC3\xA9", decomposed = "e\xCC\x81";
    EXPECT_EQ(localeCompare(composed, decomposed), 0);
    EXPECT_NE(localeCompareTotal(composed, decomposed), 0);
    // Swapping the arguments must flip the sign, or a sort using this order could give
    // inconsistent results.
    EXPECT_EQ(localeCompareTotal(composed, decomposed), -localeCompareTotal(decomposed, composed));
    EXPECT_EQ(localeCompareTotal("x", "x"), 0);
}

TEST(UnicodeText, CaseMappingPerCodePoint) {
    // Each code point maps to exactly one other, so a character whose upper case would need two
    // letters stays unchanged.
    struct Row {
        const char *in, *lower, *upper;
    } rows[] = {
        {"Hello World", "hello world", "HELLO WORLD"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},                       // Été
        {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0"},  // Мир
        {"\xC3\x9F", "\xC3\x9F", "\xC3\x9F"},                          // sharp s has no one-character upper case
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, outside the BMP
        {"1\xE4\xB8\xAD!", "1\xE4\xB8\xAD!", "1\xE4\xB8\xAD!"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lowerCase(r.in), r.lower) << r.in;
        EXPECT_EQ(upperCase(r.in), r.upper) << r.in;
    }
    // The surrogate pair is mapped as one character, while the lone surrogate at the end passes
    // through untouched.
    EXPECT_EQ(wideLowerCase(u"A\U00010400\xD800"), std::u16string(u"a\U00010428\xD800"));
    EXPECT_TRUE(sameTextIgnoreCase("Inbox\\Talk", "INBOX\\talk"));
    EXPECT_FALSE(sameTextIgnoreCase("Inbox", "Inbo"));
}

TEST(UnicodeText, ConcurrentComparesAgree) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after all threads have been joined.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i)
                if (localeCompare("a-b", "ab") >= 0 || localeCompare("B", "b") <= 0) ++bad[t];
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}
