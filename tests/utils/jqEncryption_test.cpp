/*
 * Tests the Blowfish block cipher and the encrypted-text layer on it, first against fixed expected
 * results and then by round trips and damaged input. The static text calls turn a plain string
 * into prefixed text and back, while a TJQEncryption object works in place on a binary block of
 * header plus padded payload. The vector tests pass an explicit word to get repeatable output;
 * without one a word is drawn. Failures surface in three ways: an empty optional from
 * tryDecryptText, an empty string from decryptText, and an IOException from the buffer calls and
 * from encryptText.
 */
#include "jqEncryption.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "blowfish.h"
#include "exceptions.h"

namespace mosaro {
namespace {

const std::string kKey = "0123456789abcdefghijkl";

// Reads two digits per byte, high half first. A leftover odd digit is ignored, so "4a4" gives the
// single byte 0x4a, and a pair that does not start with a hex digit makes stoi throw.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Prints bytes in memory order, high nibble first: 0x4e becomes "4e".
std::string toHex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

struct Vector {
    std::string key;
    std::uint32_t word;
    std::string plain;
    std::string encrypted;
};

// Written by jq_encryption_vectors.py, an implementation independent of ours.
std::vector<Vector> loadVectors() {
    // If the file cannot be opened, the read loop ends at once and the result is empty; the
    // caller's minimum count turns that into a failure.
    std::ifstream in(std::string(MOSARO_TEST_DIR) + "/jqEncryptionVectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Vector v;
        std::string word, plainHex;
        // Splitting with getline on tabs, not with >>, keeps an empty field in place and allows
        // spaces inside the key. The fields must be read in file order: key, word, plain text in
        // hex, encrypted text.
        std::getline(fields, v.key, '\t');
        std::getline(fields, word, '\t');
        std::getline(fields, plainHex, '\t');
        std::getline(fields, v.encrypted, '\t');
        v.word = std::uint32_t(std::stoul(word));
        v.plain = fromHex(plainHex);
        vectors.push_back(v);
    }
    return vectors;
}

TEST(Blowfish, BlocksAreReadAsLittleEndianHalves) {
    // The published vectors (zero key and block: 4EF99745 6198DD78; all ones:
    // 51866FD5 B85ECB8A), each result word stored little-endian.
    struct Case {
        std::string key;
        std::uint8_t fill;
        const char* expected;
    } cases[] = {
        {std::string(8, '\0'), 0x00, "4597f94e78dd9861"},
        {std::string(8, '\xff'), 0xff, "d56f86518acb5eb8"},
    };
    for (const auto& c : cases) {
        TBlowfish bf(c.key);
        std::uint8_t block[8];
        std::fill(block, block + 8, c.fill);
        bf.encryptBlock(block);
        // The dump shows memory order, so the published word 4EF99745 appears as 45 97 f9 4e.
        EXPECT_EQ(toHex(block, 8), c.expected);
        bf.decryptBlock(block);
        // The first and last byte stand for the two halves of the block, which decryptBlock has
        // restored in place.
        EXPECT_EQ(block[0], c.fill);
        EXPECT_EQ(block[7], c.fill);
    }
}

TEST(JQEncryption, MatchesIndependentVectors) {
    auto vectors = loadVectors();
    // Without this minimum, a vector file that is empty or cannot be read would let the loop below
    // pass without checking anything.
    ASSERT_GE(vectors.size(), 10u);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.encrypted);
        EXPECT_EQ(TJQEncryption::encryptText(v.plain, v.key, v.word), v.encrypted);
        auto plain = TJQEncryption::tryDecryptText(v.encrypted, v.key);
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, v.plain);
    }
}

TEST(JQEncryption, ValueWhoseLastZeroGroupWasDroppedStillDecrypts) {
    // Its 32-byte block ends in a group of zero bytes the writer leaves out.
    EXPECT_EQ(TJQEncryption::decryptText("JQEnckkukexnmorvedaaaaaaaaaaaaacaaaaaa0tiabyknpshlvr3", kKey), "pw010843");
}

TEST(JQEncryption, BlockSizeIsHeaderPlusPaddedLength) {
    TJQEncryption enc(kKey, 0);
    // The size is 24 header bytes plus the length rounded up to a multiple of 8: 9 characters pad
    // to 16 and give 40, while 976 needs no padding and gives 1000.
    for (auto [length, expected] : {std::pair{0, 24}, {1, 32}, {8, 32}, {9, 40}, {976, 1000}}) {
        std::string text(std::size_t(length), 'x');
        enc.encryptString(text);
        EXPECT_EQ(text.size(), std::size_t(expected)) << length;
        // Decrypting shrinks the same string back to its original length, so the padding does not
        // leak into the result.
        enc.decryptString(text);
        EXPECT_EQ(text, std::string(std::size_t(length), 'x'));
    }
}

TEST(JQEncryption, RoundTripsWithDrawnRandomWords) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 100u, 976u}) {
        std::string plain;
        // 37 is odd, so 256 consecutive indexes produce each byte value once; the longer texts
        // therefore contain zero bytes and bytes above 0x7f.
        for (std::size_t i = 0; i < length; ++i) plain += char((i * 37 + 11) & 0xff);
        // With no word argument the output differs between runs, so only the round trip can be
        // checked, not the encrypted text.
        std::string text = TJQEncryption::encryptText(plain, kKey);
        EXPECT_EQ(TJQEncryption::tryDecryptText(text, kKey), plain) << length;
    }
}

TEST(JQEncryption, RefusesValuesTheReadersCannotHold) {
    // 976 characters is the longest accepted text; one more would pad to 984 and make a block of
    // 1008 bytes.
    EXPECT_THROW(TJQEncryption::encryptText(std::string(977, 'x'), kKey), IOException);
    EXPECT_THROW(TJQEncryption::encryptText("x", ""), IOException);
}

TEST(JQEncryption, UndecryptableValues) {
    const std::string good = TJQEncryption::encryptText("password1", kKey, 0);
    // Returns a copy of the good text with one character replaced. The 5 skips the "JQEnc" prefix,
    // and the swap between 'b' and 'c' guarantees a real change while staying inside the alphabet,
    // so the case tests the decoded content and not the character check.
    auto changed = [&](std::size_t bodyIndex) {
        std::string t = good;
        char& c = t[5 + bodyIndex];
        c = c == 'b' ? 'c' : 'b';
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string key;
    } cases[] = {
        {"another key", good, "lkjihgfedcba9876543210"},
        {"prefix alone", "JQEnc", kKey},
        {"character outside the alphabet", good.substr(0, good.size() - 1) + "A", kKey},
        {"changed length", changed(26), kKey},
        {"changed checksum", changed(33), kKey},
        {"changed ciphertext", changed(45), kKey},
        {"cut short", good.substr(0, good.size() - 8), kKey},
        {"magic damaged", "JQEncbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kKey},
        {"no key", good, ""},
    };
    for (const auto& c : cases) {
        // tryDecryptText tells a failure apart from an encrypted empty string; decryptText returns
        // "" for both.
        EXPECT_FALSE(TJQEncryption::tryDecryptText(c.text, c.key).has_value()) << c.name;
        EXPECT_EQ(TJQEncryption::decryptText(c.text, c.key), "") << c.name;
    }
}

TEST(JQEncryption, TextWithoutPrefixIsReturnedUnchanged) {
    EXPECT_EQ(TJQEncryption::decryptText("plain secret", kKey), "plain secret");
    // The prefix match is case-sensitive: lower-case "jqenc" counts as ordinary text.
    EXPECT_EQ(TJQEncryption::decryptText("jqencabc", kKey), "jqencabc");
}

TEST(JQEncryption, BufferChecksGiveTheirMessages) {
    TJQEncryption enc(kKey, 0);
    // Takes its argument by value because decryptString works in place; the caller's block stays
    // intact for the later cases.
    auto message = [&](std::string bytes) {
        try {
            enc.decryptString(bytes);
        } catch (const IOException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    std::string block = "secret";
    enc.encryptString(block);
    std::string badChecksum = block;
    badChecksum[20] ^= 1;
    std::string badLength = block;
    // "secret" is padded to 8 bytes, so a stored length of 9 claims one byte more than the block
    // carries.
    badLength[16] = 9;
    EXPECT_EQ(message("short"), "Can't decrypt zero-length string.");
    // "JQEnc.V3" is eight characters long and replaces just the magic, leaving the rest of the
    // block as it was.
    EXPECT_EQ(message("JQEnc.V3" + block.substr(8)), "Incorrect magic for decrypt");
    EXPECT_EQ(message(badChecksum), "CRC mismatch in decrypt");
    EXPECT_NE(message(badLength).find("damaged"), std::string::npos);
    EXPECT_EQ(message("8 bytes!"), "no exception");
    // C++ has no zero-length arrays, so one unused byte provides a valid pointer while the length
    // passed is 0.
    std::uint8_t empty[1] = {0};
    EXPECT_THROW(enc.decryptBuffer(empty, 0), IOException);
}

}  // namespace
}  // namespace mosaro
