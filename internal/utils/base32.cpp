/*
 * Converts bytes to text and back in groups of 5 bytes and 8 characters, lowest bits first, unlike
 * the standard base32 order. Trailing "a" characters, which stand for zero bits, are dropped when
 * encoding and filled in again when decoding. The original length is therefore not kept in the
 * text.
 */
#include "base32.h"

#include <cstring>

namespace mosaro {

namespace {
constexpr std::size_t kGroupBytes = 5;
constexpr std::size_t kGroupChars = 8;
constexpr std::size_t kMaxStrippedPadding = 8;
}  // namespace

std::string base32Encode(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    out.reserve((count + kGroupBytes - 1) / kGroupBytes * kGroupChars);
    for (std::size_t g = 0; g < count; g += kGroupBytes) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < kGroupBytes && g + i < count; ++i)
            bits |= static_cast<std::uint64_t>(bytes[g + i]) << (8 * i);
        for (std::size_t k = 0; k < kGroupChars; ++k) out += kBase32Alphabet[(bits >> (5 * k)) & 0x1F];
    }
    std::size_t stripped = 0;
    // At most one group's worth is dropped: ten zero bytes give sixteen "a", of which eight
    // remain.
    while (stripped < kMaxStrippedPadding && !out.empty() && out.back() == 'a') {
        out.pop_back();
        ++stripped;
    }
    return out;
}

std::string base32Encode(std::span<const std::uint8_t> bytes) { return base32Encode(bytes.data(), bytes.size()); }

int base32Value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '5') return 26 + (c - '0');
    // 32 is outside the 5-bit range and marks an invalid character.
    return 32;
}

// Returns 0 for invalid text, otherwise the bytes written plus one. With a 5-byte buffer "b" gives
// 1, 0, 0, 0, 0 and returns 6; empty text returns 1. Only whole groups that fit are written.
std::size_t base32Decode(std::string_view text, std::uint8_t* buffer, std::size_t size) {
    if (size > 0) std::memset(buffer, 0, size);
    for (char c : text)
        if (base32Value(c) == 32) return 0;

    std::size_t decoded = 0;
    for (std::size_t g = 0; g < text.size() && decoded + kGroupBytes <= size; g += kGroupChars) {
        std::uint64_t bits = 0;
        // Characters past the end count as "a" (value 0).
        for (std::size_t k = 0; k < kGroupChars && g + k < text.size(); ++k)
            bits |= static_cast<std::uint64_t>(base32Value(text[g + k])) << (5 * k);
        for (std::size_t i = 0; i < kGroupBytes; ++i) buffer[decoded + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        decoded += kGroupBytes;
    }
    return decoded + 1;
}

}  // namespace mosaro
