#pragma once
// The base32-style text form of encrypted settings values ("JQEnc..."), as
// stored in existing settings and announce-entry files. Groups of 5 bytes are
// read as 40-bit little-endian numbers and written as 8 characters of
// "abcdefghijklmnopqrstuvwxyz012345", lowest 5 bits first.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mosaro {

inline constexpr std::string_view kBase32Alphabet = "abcdefghijklmnopqrstuvwxyz012345";

// Zero-pads the input to a multiple of 5 bytes, then drops up to 8 trailing
// "a" characters from the whole text.
std::string base32Encode(const std::uint8_t* bytes, std::size_t count);
std::string base32Encode(std::span<const std::uint8_t> bytes);

// The character's value 0..31, or 32 when it is not in the alphabet.
int base32Value(char c);

// Pads the text with "a" to a multiple of 8 and decodes as many whole 5-byte
// groups as fit into the buffer; the rest of the buffer is zeroed. Returns
// the number of decoded bytes plus one, or 0 (buffer all zeros) when the text
// holds a character outside the alphabet.
std::size_t base32Decode(std::string_view text, std::uint8_t* buffer, std::size_t size);

}  // namespace mosaro
