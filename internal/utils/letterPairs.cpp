/*
 * Writes each byte as two letters, a lowercase one for the low four bits, then an uppercase one
 * for the high four.
 */
#include "letterPairs.h"

namespace mosaro {

static_assert(kLetterPairOffsets.lowNibble >= 'a' && kLetterPairOffsets.lowNibble + 15 <= 'z');
static_assert(kLetterPairOffsets.highNibble >= 'A' && kLetterPairOffsets.highNibble + 15 <= 'Z');

std::string bytesToLetterPairs(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // 0x4A gives 'a' + 10 = 'k', then 'K' + 4 = 'O'.
        out += static_cast<char>(kLetterPairOffsets.lowNibble + (b & 0x0F));
        out += static_cast<char>(kLetterPairOffsets.highNibble + (b >> 4));
    }
    return out;
}

}  // namespace mosaro
