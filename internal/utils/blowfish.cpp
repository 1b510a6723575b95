// The only unit that touches OpenSSL's Blowfish calls (deprecated in 3.0,
// still exported by libcrypto).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "blowfish.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <stdexcept>

namespace mosaro {

struct TBlowfish::Schedule {
    BF_KEY key;
};

namespace {

BF_LONG loadLe(const std::uint8_t* p) {
    using W = BF_LONG;
    // Each byte is widened to BF_LONG before the shift; a plain uint8_t would be promoted to
    // signed int, where a top byte of 0x80 or more shifted by 24 reaches the sign bit. Bytes 01 02
    // 03 04 give 0x04030201.
    return W{p[0]} | W{p[1]} << 8 | W{p[2]} << 16 | W{p[3]} << 24;
}

void storeLe(std::uint8_t* p, BF_LONG v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

}  // namespace

TBlowfish::TBlowfish(std::string_view key) : schedule_(std::make_unique<Schedule>()) {
    // BF_set_key repeats the key bytes to fill its subkeys, so it needs at least one.
    if (key.empty()) throw std::invalid_argument("Blowfish key must not be empty");
    BF_set_key(&schedule_->key, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be freed.
// This body runs before the unique_ptr releases the schedule.
TBlowfish::~TBlowfish() { OPENSSL_cleanse(&schedule_->key, sizeof schedule_->key); }

void TBlowfish::encryptBlock(std::uint8_t* block) const {
    BF_LONG d[2] = {loadLe(block), loadLe(block + 4)};
    BF_encrypt(d, &schedule_->key);
    storeLe(block, d[0]);
    storeLe(block + 4, d[1]);
}

void TBlowfish::decryptBlock(std::uint8_t* block) const {
    BF_LONG d[2] = {loadLe(block), loadLe(block + 4)};
    BF_decrypt(d, &schedule_->key);
    storeLe(block, d[0]);
    storeLe(block + 4, d[1]);
}

}  // namespace mosaro
