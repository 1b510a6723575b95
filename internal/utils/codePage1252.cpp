/*
 * Converts text between UTF-8 and single-byte Windows-1252. The string functions walk their input
 * and pass each character to the matching character function. Both directions share one table,
 * indexed by byte one way and searched by code point the other.
 */
#include "codePage1252.h"

#include "utf8Text.h"

namespace mosaro {

namespace {

// Bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t fromCp1252Char(unsigned char b) {
    // Byte 0x80 reads entry 0 and gives U+20AC; 0xE9 lies outside the table and gives U+00E9.
    if (b >= 0x80 && b <= 0x9F) return kHighControls[b - 0x80];
    return b;
}

char toCp1252Char(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    // U+0178 is found at i = 31 and becomes 0x9F.
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

std::string toCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Invalid UTF-8 decodes to U+FFFD, which maps to "?" as well.
        out += toCp1252Char(nextUtf8CodePoint(utf8, pos));
    }
    return out;
}

std::string fromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes) appendUtf8(out, fromCp1252Char(b));
    return out;
}

}  // namespace mosaro
