/*
 * Decodes, encodes and repairs UTF-8 and UTF-16, and builds trimming, measuring and replacing on
 * top. The two next... functions read one code point and move the caller's position forward, so a
 * loop over them ends; malformed UTF-8 comes back as the replacement character. The two append...
 * functions replace surrogates and values above 10FFFF, so their output is well formed whatever
 * they are given. Case-insensitive replacement searches folded code points but copies from the
 * original bytes.
 */
#include "utf8Text.h"

#include "unicodeText.h"

#include <vector>

namespace mosaro {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool isSurrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

// pos must be below text.size(), as the first byte is read unchecked. Each call moves it by at
// least one byte, on malformed input too.
char32_t nextUtf8CodePoint(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int need;
    char32_t cp;
    // Allowed range of the second byte; later bytes are 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // After E0 a lower second byte would be an overlong form; after ED a higher one would
        // encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // After F0 a lower second byte would again be overlong; after F4 a higher one would pass
        // 10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte or a byte that can never lead uses up just itself, so decoding
        // resumes at the very next byte.
        ++pos;
        return kReplacementChar;
    }
    std::size_t p = pos + 1;
    for (int i = 0; i < need; ++i, ++p) {
        // A sequence cut off by the end of the text gives one replacement character for all its
        // bytes.
        if (p >= text.size()) {
            pos = p;
            return kReplacementChar;
        }
        const auto b = static_cast<unsigned char>(text[p]);
        const bool ok = i == 0 ? (b >= lo && b <= hi) : isContinuation(b);
        if (!ok) {
            // In E2 41 the 41 is left unread, and the next call returns it as "A".
            pos = p;  // the maximal invalid prefix ends before this byte
            return kReplacementChar;
        }
        // Each later byte adds six bits: E2 82 AC goes from 2 to 82 hex and then to 20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = p;
    return cp;
}

char32_t nextUtf16CodePoint(std::u16string_view text, std::size_t& pos) {
    const char32_t u = text[pos++];
    if (u >= 0xD800 && u <= 0xDBFF && pos < text.size()) {
        const char32_t v = text[pos];
        if (v >= 0xDC00 && v <= 0xDFFF) {
            ++pos;
            // D83D DE00 gives 10000 + F400 + 200 = 1F600 hex. A surrogate without its partner
            // falls through and is returned unchanged, so callers must expect one.
            return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
        }
    }
    return u;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (isSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // 20AC hex splits into 2, 02 and 2C, giving the bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (isSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Leaves a 20-bit value, ten bits for each half: 1F600 becomes F600, giving D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

std::u16string utf8ToWide(std::string_view bytes) {
    // A leading byte order mark is dropped before the cut at the first NUL, so neither reaches the
    // result.
    if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::u16string out;
    out.reserve(bytes.size());
    forEachCodePoint(bytes, [&](char32_t cp) { appendUtf16(out, cp); });
    return out;
}

std::string wideToUtf8(std::u16string_view text) {
    // Ends at the first NUL, like utf8ToWide. Unpaired surrogates become U+FFFD in appendUtf8.
    const auto nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) text = text.substr(0, nul);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) appendUtf8(out, nextUtf16CodePoint(text, pos));
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // The replacement character may also stand in the text legitimately. Its own bytes at the
        // start position tell that case from a decoding error.
        if (nextUtf8CodePoint(text, pos) == kReplacementChar && text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Decoding and encoding again leaves valid text unchanged and turns malformed sequences into
    // U+FFFD.
    forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, cp); });
    return out;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t n = 0;
    // Code points from 10000 hex up need a surrogate pair, so they count as two units.
    forEachCodePoint(text, [&](char32_t cp) { n += cp >= 0x10000 ? 2 : 1; });
    return n;
}

std::string wideTrim(std::string_view text) {
    // The bytes are compared as unsigned: where char is signed, bytes from 80 hex up would be
    // negative and non-ASCII letters would be trimmed away.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
    return std::string(text.substr(b, e - b));
}

namespace {

// Code points of a text with the byte offset where each starts; the last
// offset is the text's size.
struct Decoded {
    std::u32string cps;
    // Holds one entry more than cps, so an index just past the last code point is valid too.
    std::vector<std::size_t> offsets;
};

Decoded decodeFolded(std::string_view text, bool fold) {
    Decoded d;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Offsets refer to the original bytes, since folding may change how many bytes a character
        // takes.
        d.offsets.push_back(pos);
        const char32_t cp = nextUtf8CodePoint(text, pos);
        d.cps += fold ? lowerCaseChar(cp) : cp;
    }
    d.offsets.push_back(text.size());
    return d;
}

}  // namespace

std::string wideStringReplace(std::string_view text, std::string_view oldPart, std::string_view newPart,
                              unsigned flags) {
    // An empty part would match without moving forward, and replacing all would never end.
    if (oldPart.empty()) return std::string(text);
    if (!(flags & rfIgnoreCase)) {
        std::string out;
        std::size_t from = 0;
        for (;;) {
            const auto at = text.find(oldPart, from);
            if (at == std::string_view::npos) break;
            out.append(text.substr(from, at - from));
            out.append(newPart);
            // The search resumes behind the match in the source, so inserted text is not searched
            // again: "aaa" with "aa" replaced by "b" gives "ba".
            from = at + oldPart.size();
            if (!(flags & rfReplaceAll)) break;
        }
        out.append(text.substr(from));
        return out;
    }
    const Decoded t = decodeFolded(text, true);
    const Decoded o = decodeFolded(oldPart, true);
    std::string out;
    std::size_t from = 0;  // in code points
    for (;;) {
        const auto at = t.cps.find(o.cps, from);
        if (at == std::u32string::npos) break;
        // Copies from the original text, not the folded one, so the parts between matches keep
        // their case.
        out.append(text.substr(t.offsets[from], t.offsets[at] - t.offsets[from]));
        out.append(newPart);
        from = at + o.cps.size();
        if (!(flags & rfReplaceAll)) break;
    }
    // After a match at the very end, from equals the number of code points; the extra last offset
    // then makes this an empty piece.
    out.append(text.substr(t.offsets[from]));
    return out;
}

}  // namespace mosaro
