/*
 * Checks the base32 encoder and decoder against fixed values, a fixture file and their own round
 * trip. The expectations show a code that takes the lowest bits first and strips trailing "a"
 * characters, which stand for zero. The decoder therefore cannot recover the exact length and
 * fills the rest of the caller's buffer with zeros. Its result is 0 for a failure and otherwise
 * one more than a byte count.
 */
#include "base32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace mosaro;

namespace {

// Turns pairs of hex digits into bytes. "-" stands for no bytes, because the fixture's fields are
// split at white space and an empty one would vanish.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string orEmpty(const std::string& field) { return field == "-" ? std::string() : field; }

// Picks the rows whose first field is exactly the given letter. Other lines are skipped, and a
// missing file gives no rows, which the callers catch with their minimum counts.
std::vector<std::vector<std::string>> fixtureRows(char kind) {
    std::ifstream in(std::string(MOSARO_TEST_DIR) + "/fixtures/base32_vectors.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        if (!row.empty() && row[0].size() == 1 && row[0][0] == kind) rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(Base32, KnownValues) {
    const std::uint8_t one[] = {1};
    const std::uint8_t zeros[5] = {};
    const std::uint8_t ones[] = {255, 255, 255, 255, 255};
    // The low five bits of 1 give "b" and the other three give "a", which is stripped.
    EXPECT_EQ(base32Encode(one, 1), "b");
    EXPECT_EQ(base32Encode(zeros, 5), "");
    EXPECT_EQ(base32Encode(ones, 5), "55555555");

    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // One character still counts as a whole group of five bytes, and one is added to tell success
    // from 0.
    EXPECT_EQ(base32Decode("b", buffer, sizeof buffer), 6u);
    EXPECT_EQ(buffer[0], 1);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

TEST(Base32, ValuesOfTheAlphabet) {
    EXPECT_EQ(base32Value('a'), 0);
    EXPECT_EQ(base32Value('z'), 25);
    EXPECT_EQ(base32Value('0'), 26);
    EXPECT_EQ(base32Value('5'), 31);
    // 32 lies just past the last value, 31, and marks a character outside the alphabet. Upper case
    // is not accepted.
    for (char c : {'6', 'A', 'Z', '=', ' ', '\0', '\xC3'}) EXPECT_EQ(base32Value(c), 32) << int(c);
}

// Rows produced by fixtures/base32_reference.py, an independent reference.
TEST(Base32, EncodingMatchesTheReference) {
    auto rows = fixtureRows('E');
    ASSERT_GT(rows.size(), 90u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(base32Encode(fromHex(row[1])), orEmpty(row[2])) << row[1];
    }
}

TEST(Base32, DecodingMatchesTheReference) {
    auto rows = fixtureRows('D');
    ASSERT_GT(rows.size(), 10u);
    for (const auto& row : rows) {
        // The fields are the letter, the text, the buffer size, the expected result and the
        // expected buffer content.
        ASSERT_EQ(row.size(), 5u);
        const std::size_t size = std::stoul(row[2]);
        std::vector<std::uint8_t> buffer(size + 1, 0xEE);  // one guard byte past the buffer
        EXPECT_EQ(base32Decode(orEmpty(row[1]), buffer.data(), size), std::stoul(row[3])) << row[1];
        EXPECT_EQ(buffer.back(), 0xEE) << "wrote past the buffer: " << row[1];
        buffer.pop_back();
        EXPECT_EQ(buffer, fromHex(row[4])) << row[1] << " into " << size;
    }
}

TEST(Base32, RoundTripsUpToTheStrippedPadding) {
    // Decoding restores the bytes whenever the caller knows the length; up to
    // 8 stripped "a" (5 zero bytes) come back as zero fill.
    for (std::size_t n = 0; n <= 48; ++n) {
        std::vector<std::uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        // Two zero bytes at the end make the encoder strip characters, the case this test is
        // after.
        if (n > 3) data[n - 1] = data[n - 2] = 0;
        const std::string text = base32Encode(data);
        std::vector<std::uint8_t> back(n + 10);
        const std::size_t result = base32Decode(text, back.data(), back.size());
        ASSERT_GE(result, 1u);
        // At least the full groups of five must be reported: for 12 bytes that is 10. The
        // remainder may have been stripped.
        EXPECT_GE(result - 1, n - n % 5) << n;
        back.resize(n);
        EXPECT_EQ(back, data) << n;
    }
}

TEST(Base32, AForeignCharacterFailsAndClearsTheBuffer) {
    std::uint8_t buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // The bad character comes last, so the seven valid ones before it must not leave decoded bytes
    // behind.
    EXPECT_EQ(base32Decode("bcdefgh6", buffer, sizeof buffer), 0u);
    for (auto b : buffer) EXPECT_EQ(b, 0);
    EXPECT_EQ(base32Decode("BCD", buffer, sizeof buffer), 0u);
}
