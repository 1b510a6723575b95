/*
 * Turns a text into prefixed base32 of a Blowfish-encrypted block, and back. Encrypting runs from
 * encryptText through encryptString, which makes room, to encryptBuffer, which works in place and
 * puts the header in front. Decrypting runs from decryptText through tryDecryptText to
 * decryptBuffer, which undoes this in the same memory. The buffer methods report failure by
 * exception, and tryDecryptText turns that into nullopt.
 */
#include "jqEncryption.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "base32.h"
#include "exceptions.h"

namespace mosaro {

namespace {

// Exactly 8 characters with no terminating zero, so it is compared and copied by length.
constexpr char kMagic[8] = {'J', 'Q', 'E', 'n', 'c', '.', 'V', '2'};
constexpr std::string_view kPrefix = "JQEnc";

std::uint32_t loadLe(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void storeLe(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// Rounds up to whole cipher blocks: 10 gives 17 with the low three bits cleared, 16; 0 and 8 stay
// as they are.
std::size_t roundUp8(std::size_t n) { return (n + 7) & ~std::size_t(7); }

// A generator of our own: the random word is unimportant, and reseeding a
// shared generator would disturb its other users.
std::uint32_t drawRandomWord() {
    // One generator per thread, seeded on the thread's first draw, so no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, 2147483646u)(generator);
}

// Runs from the constructor's initializer list, so an empty key is refused before TBlowfish sees
// it.
TBlowfish makeCipher(std::string_view key) {
    if (key.empty()) throw IOException("No settings key for encrypted values");
    return TBlowfish(key);
}

}  // namespace

TJQEncryption::TJQEncryption(std::string_view key, std::optional<std::uint32_t> randomWord)
    : cipher_(makeCipher(key)), randomWord_(randomWord) {}

// The bytes from length up to the next multiple of 8 must already be set, since they are encrypted
// and summed too; encryptString zeroes them.
std::size_t TJQEncryption::encryptBuffer(std::uint8_t* buffer, std::size_t length) const {
    const std::size_t padded = roundUp8(length);
    std::uint32_t checksum = 0;
    // Backwards, so the data can move up by the header's size in place.
    for (std::size_t off = padded; off > 0;) {
        off -= 8;
        std::uint8_t* block = buffer + off;
        checksum ^= loadLe(block) ^ loadLe(block + 4);
        // Block and destination lie 24 bytes apart. Going forwards, writing block 0 at offset 24
        // would overwrite block 3 before it was read.
        std::uint8_t tmp[8];
        std::memcpy(tmp, block, 8);
        cipher_.encryptBlock(tmp);
        std::memcpy(buffer + off + kHeaderSize, tmp, 8);
    }
    // The header comes last, because until the loop ends its place still holds plain data.
    std::memcpy(buffer, kMagic, 8);
    storeLe(buffer + 8, 0);
    storeLe(buffer + 12, randomWord_ ? *randomWord_ : drawRandomWord());
    storeLe(buffer + 16, std::uint32_t(length));
    storeLe(buffer + 20, checksum);
    return kHeaderSize + padded;
}

std::size_t TJQEncryption::decryptBuffer(std::uint8_t* buffer, std::size_t length) const {
    if (length == 0) throw IOException("Can't decrypt zero length buffer");
    if (length < 8 || std::memcmp(buffer, kMagic, 8) != 0) throw IOException("Incorrect magic for decrypt");
    if (length < kHeaderSize) throw IOException("Encrypted value is damaged: its header is incomplete");
    // Taken from the header, which is not encrypted, so it is known before any block is decrypted.
    const std::size_t plainLength = loadLe(buffer + 16);
    const std::uint32_t stored = loadLe(buffer + 20);
    const std::size_t padded = roundUp8(plainLength);
    // The header check above keeps this subtraction from wrapping below zero.
    if (padded > length - kHeaderSize) throw IOException("Encrypted value is damaged: its length lies beyond the data");
    std::uint32_t checksum = 0;
    // Forwards, the mirror of encryptBuffer: each block moves down 24 bytes onto a place already
    // read. XOR does not depend on order, so the checksum still agrees.
    for (std::size_t off = 0; off < padded; off += 8) {
        std::uint8_t* block = buffer + off;
        std::memcpy(block, block + kHeaderSize, 8);
        cipher_.decryptBlock(block);
        checksum ^= loadLe(block) ^ loadLe(block + 4);
    }
    // By now the buffer is overwritten, so after this exception a caller can't try again on the
    // same bytes.
    if (checksum != stored) throw IOException("CRC mismatch in decrypt");
    return plainLength;
}

// For 10 bytes the text grows to 42, the block takes 24 + 16 = 40, and the last resize cuts the 2
// spare bytes.
void TJQEncryption::encryptString(std::string& text) const {
    const std::size_t length = text.size();
    text.resize(length + headerReserve(), '\0');
    // Zero pad bytes: the checksum covers them.
    std::fill(text.begin() + std::ptrdiff_t(length), text.end(), '\0');
    text.resize(encryptBuffer(reinterpret_cast<std::uint8_t*>(text.data()), length));
}

void TJQEncryption::decryptString(std::string& text) const {
    if (text.size() < 8) throw IOException("Can't decrypt zero-length string.");
    // Exactly 8 bytes give the empty text, without a look at the magic or the key.
    if (text.size() == 8) {
        text.clear();
        return;
    }
    text.resize(decryptBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

std::string TJQEncryption::encryptText(std::string_view plain, std::string_view key,
                                       std::optional<std::uint32_t> randomWord) {
    // 976 bytes need no padding and make a block of 1000; 977 would be padded to 984 and make
    // 1008, more than tryDecryptText can hold.
    if (plain.size() > kMaxPlainLength)
        throw IOException("Can't encrypt a value of %d bytes (at most 976)", int(plain.size()));
    TJQEncryption encryption(key, randomWord);
    std::string block(plain);
    encryption.encryptString(block);
    std::string text(kPrefix);
    text += base32Encode(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    std::fill(block.begin(), block.end(), '\0');
    return text;
}

std::optional<std::string> TJQEncryption::tryDecryptText(std::string_view text, std::string_view key) {
    // Plain text returns before the key is used, so it works with an empty key; a prefixed text
    // with an empty key gives nullopt through the catch below.
    if (!isEncryptedText(text)) return std::string(text);
    const std::string_view body = text.substr(kPrefix.size());
    std::array<std::uint8_t, kDecodeBufferSize> buffer{};
    try {
        TJQEncryption encryption(key);
        // 0: a character outside the alphabet.
        const std::size_t result = base32Decode(body, buffer.data(), buffer.size());
        if (result == 0) return std::nullopt;
        // The decoder's result is the byte count plus one, which leaves 0 free to mean failure.
        const std::size_t decoded = result - 1;
        if (decoded < 8) return std::nullopt;
        // The encoder drops a trailing all-zero group of 5 bytes even when it
        // belongs to the block; the zero-filled buffer still holds those bytes.
        const std::size_t usable = std::min(decoded + 5, buffer.size());
        // Surplus bytes in usable do no harm, since decryptBuffer goes by the length in the
        // header.
        const std::size_t plainLength = encryption.decryptBuffer(buffer.data(), usable);
        std::string plain(reinterpret_cast<const char*>(buffer.data()), plainLength);
        buffer.fill(0);
        return plain;
    } catch (const std::exception&) {
        buffer.fill(0);
        return std::nullopt;
    }
}

std::string TJQEncryption::decryptText(std::string_view text, std::string_view key) {
    return tryDecryptText(text, key).value_or(std::string());
}

}  // namespace mosaro
