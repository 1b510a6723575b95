#pragma once
// The scrambled TOC form: each byte becomes two letters. Readers outside the
// suite undo it with the same offsets (see README, "Scrambled TOC letter
// pairs"), so the pair must never change.
#include <string>
#include <string_view>

namespace mosaro {

struct LetterPairOffsets {
    char lowNibble;   // added to the byte's low four bits: first letter
    char highNibble;  // added to the byte's high four bits: second letter
};

inline constexpr LetterPairOffsets kLetterPairOffsets{'a', 'K'};  // 'a'..'p', then 'K'..'Z'

std::string bytesToLetterPairs(std::string_view bytes);

}  // namespace mosaro
