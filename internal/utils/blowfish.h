#pragma once
// One Blowfish key schedule and its 8-byte block operations. Each block is
// two 32-bit little-endian halves (left = bytes 0-3, right = bytes 4-7),
// which is the byte order of the stored settings values; the common ECB
// forms read the halves big-endian and give other bytes.
#include <cstdint>
#include <memory>
#include <string_view>

namespace mosaro {

class TBlowfish {
public:
    // The key's bytes are taken cyclically; it must not be empty.
    explicit TBlowfish(std::string_view key);
    ~TBlowfish();
    TBlowfish(const TBlowfish&) = delete;
    TBlowfish& operator=(const TBlowfish&) = delete;

    void encryptBlock(std::uint8_t* block) const;
    void decryptBlock(std::uint8_t* block) const;

private:
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
};

}  // namespace mosaro
