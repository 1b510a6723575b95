#pragma once
// The encrypted text form of password values: "JQEnc" + base32 of a block
// with a 24-byte header (magic "JQEnc.V2", reserved 0, random word, plain
// length, XOR checksum of the padded plain words) followed by the padded
// plain value, Blowfish-encrypted block by block (little-endian halves).
//
// This is obfuscation, not protection: ECB, an unkeyed checksum and the plain
// length in clear. What keeps the secrets is the mode of the settings file and
// of the key file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "blowfish.h"

namespace mosaro {

class TJQEncryption {
public:
    static constexpr std::size_t kHeaderSize = 24;
    // The largest plain value whose text form still fits the 1000-byte
    // decode buffer of every reader.
    static constexpr std::size_t kMaxPlainLength = 976;
    static constexpr std::size_t kDecodeBufferSize = 1000;

    // randomWord: the header's random word; nullopt draws one (0..2147483646).
    // An empty key raises IOException.
    explicit TJQEncryption(std::string_view key, std::optional<std::uint32_t> randomWord = std::nullopt);

    // The bytes a caller adds to a buffer before encryptBuffer.
    static constexpr std::size_t headerReserve() { return 32; }

    // Encrypts the first length bytes in place (the buffer holds at least
    // length + headerReserve() bytes) and returns 24 + length rounded up to 8.
    std::size_t encryptBuffer(std::uint8_t* buffer, std::size_t length) const;
    // Checks and decrypts in place; the plain value ends up at the start.
    // Raises IOException on an empty buffer, a wrong magic, a stored length
    // beyond the data, or a checksum mismatch.
    std::size_t decryptBuffer(std::uint8_t* buffer, std::size_t length) const;

    void encryptString(std::string& text) const;
    void decryptString(std::string& text) const;

    // The text form of a plain value (8-bit bytes as given). Raises
    // IOException for values longer than kMaxPlainLength.
    static std::string encryptText(std::string_view plain, std::string_view key,
                                   std::optional<std::uint32_t> randomWord = std::nullopt);
    // The plain value of a text form; a text without the "JQEnc" prefix comes
    // back unchanged. nullopt when the value does not decrypt (damaged, other
    // key, characters outside the alphabet).
    static std::optional<std::string> tryDecryptText(std::string_view text, std::string_view key);
    // As tryDecryptText, with the empty text for a value that does not decrypt.
    static std::string decryptText(std::string_view text, std::string_view key);

    static bool isEncryptedText(std::string_view text) { return text.substr(0, 5) == "JQEnc"; }

private:
    TBlowfish cipher_;
    std::optional<std::uint32_t> randomWord_;
};

}  // namespace mosaro
