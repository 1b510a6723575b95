/*
 * Checks that bytes become pairs of ASCII letters and can be restored using just the two published
 * offsets.
 */
#include "letterPairs.h"

#include <gtest/gtest.h>

using namespace mosaro;

namespace {

// What an outside reader of the scrambled TOC does with the documented pair.
std::string fromLetterPairs(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>((text[i] - kLetterPairOffsets.lowNibble) |
                                 ((text[i + 1] - kLetterPairOffsets.highNibble) << 4));
    return out;
}

}  // namespace

TEST(LetterPairs, EveryByteBecomesTwoLettersAndComesBack) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string scrambled = bytesToLetterPairs(all);
    ASSERT_EQ(scrambled.size(), 512u);
    // A nibble is at most 15, so the second letter runs from K to Z and stays within the alphabet.
    for (char c : scrambled) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << int(c);
    EXPECT_EQ(fromLetterPairs(scrambled), all);
}

TEST(LetterPairs, LowNibbleFirstWithTheDocumentedPair) {
    EXPECT_EQ(bytesToLetterPairs(""), "");
    // 0x1E gives its low nibble 14 first, 'a' + 14 = 'o', then its high nibble 1, 'K' + 1 = 'L'.
    EXPECT_EQ(bytesToLetterPairs(std::string_view("\x00\xFF\x1E", 3)), "aKpZoL");  // README example
    EXPECT_EQ(bytesToLetterPairs("<"), "mN");
}
