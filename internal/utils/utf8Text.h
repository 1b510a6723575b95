#pragma once
// Internal text is UTF-8 in std::string. UTF-16 (std::u16string) appears only
// where code units count: \u and %u escapes, ASF strings, UTF-16LE files.
// Invalid input never fails: each maximal invalid subsequence becomes U+FFFD,
// and a lone surrogate becomes EF BF BD.
#include <cstddef>
#include <string>
#include <string_view>

namespace mosaro {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at pos and moves pos past it. An invalid sequence
// gives U+FFFD and pos moves past its maximal invalid prefix (at least one
// byte). pos must be below text.size().
char32_t nextUtf8CodePoint(std::string_view text, std::size_t& pos);
// Decodes a code point or a surrogate pair at pos; a lone surrogate is
// returned as itself.
char32_t nextUtf16CodePoint(std::u16string_view text, std::size_t& pos);

// Surrogates and values above U+10FFFF are written as U+FFFD.
void appendUtf8(std::string& out, char32_t cp);
void appendUtf16(std::u16string& out, char32_t cp);

// Calls f(char32_t) for every code point of a UTF-8 text.
template <typename F>
void forEachCodePoint(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) f(nextUtf8CodePoint(text, pos));
}

// UTF-8 bytes to UTF-16. A leading byte-order mark is skipped when more than
// two bytes are given (the three bytes alone give ""); conversion stops at
// the first zero byte.
std::u16string utf8ToWide(std::string_view bytes);
// UTF-16 to UTF-8, up to the first zero code unit.
std::string wideToUtf8(std::u16string_view text);

// Well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);
// The text with every invalid sequence replaced by U+FFFD (NULs kept).
std::string sanitizeUtf8(std::string_view text);
// Length of the text in UTF-16 code units.
std::size_t utf16Length(std::string_view text);

// Copy without the characters below code 33 at both ends.
std::string wideTrim(std::string_view text);

enum ReplaceFlags : unsigned {
    rfNone = 0,
    rfReplaceAll = 1,
    rfIgnoreCase = 2,
};
// Replaces the first (or with rfReplaceAll every) occurrence of oldPart.
// rfIgnoreCase matches by lower-casing code points; the text keeps its own
// case outside the replaced parts. An empty oldPart replaces nothing.
std::string wideStringReplace(std::string_view text, std::string_view oldPart, std::string_view newPart,
                              unsigned flags);

}  // namespace mosaro
