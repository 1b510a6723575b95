/*
 * Puts text into the forms needed inside URLs, file names, scripts, HTML, XML and CSV, and decodes
 * URL escapes and HTML references. The URL, file name and script encoders share escapeChars, which
 * takes a set of characters and a function writing the replacement; HTML escaping has a loop of
 * its own. URL decoding runs on UTF-16 code units, because a %u escape names such a unit, and
 * returns to UTF-8 at the end.
 */
#include "escaping.h"

#include "htmlEntities.h"
#include "utf8Text.h"

namespace mosaro {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Calls f for each UTF-16 code unit of a code point.
template <typename F>
void forEachCodeUnit(char32_t cp, F&& f) {
    // Surrogates and values past U+10FFFF are not characters and would give broken pairs below.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
    if (cp < 0x10000) {
        f(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give 0xD83D, the lower
        // ten bits 0x200 give 0xDE00.
        f(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        f(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
}

void appendHex(std::string& out, unsigned value, int minDigits, const char* digits) {
    // Eight digits hold any 32-bit value, and minDigits must not exceed 8. Digits are produced
    // lowest first and copied out in reverse; the do loop gives zero its one digit.
    char buf[8];
    int n = 0;
    do {
        buf[n++] = digits[value & 15];
        value >>= 4;
    } while (value != 0 || n < minDigits);
    while (n > 0) out += buf[--n];
}

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The sets list printable characters only; escapeChars itself decides about controls and
// non-ASCII.
constexpr std::string_view kUrlSet = " %&'+\\";
constexpr std::string_view kUrlPathNameSet = " %&'+\\\"<>#?";
constexpr std::string_view kFileNameSet = "\"|#$%&*/:<=>?\\";
constexpr std::string_view kJsSet = "\"'\\";

}  // namespace

void appendHexByte(std::string& out, std::string_view prefix, unsigned char byte) {
    out += prefix;
    appendHex(out, byte, 2, kUpperHex);
}

std::string escapeBytes(std::string_view text, std::string_view prefix, bool (*escaped)(unsigned char)) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escaped(c))
            appendHexByte(out, prefix, c);
        else
            out += char(c);
    }
    return out;
}

void percentEscapeChar(std::string& out, char32_t cp) {
    std::string utf8;
    // U+00E9 is C3 A9 in UTF-8 and gives "%C3%A9".
    appendUtf8(utf8, cp);
    for (unsigned char b : utf8) appendHexByte(out, "%", b);
}

void dollarEscapeChar(std::string& out, char32_t cp) {
    forEachCodeUnit(cp, [&](char16_t u) {
        out += '$';
        // Two is the least width, not a fixed one: U+00E9 gives "$e9", U+20AC gives "$20ac".
        appendHex(out, u, 2, kLowerHex);
    });
}

void unicodeEscapeChar(std::string& out, char32_t cp) {
    forEachCodeUnit(cp, [&](char16_t u) {
        out += "\\u";
        appendHex(out, u, 4, kLowerHex);
    });
}

std::string escapeChars(std::string_view text, std::string_view set, bool escapeNonAscii, CharEscaper escaper) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Copy a run of plain ASCII in one move.
        std::size_t end = pos;
        while (end < text.size()) {
            const auto c = static_cast<unsigned char>(text[end]);
            // This has to stop at each byte the test further down may escape, since whatever
            // passes here is copied raw. It also stops above 127 when such characters are to be
            // kept, so that nextUtf8CodePoint still replaces invalid sequences.
            if (c < 32 || c > 127 || (c < 127 && set.find(static_cast<char>(c)) != std::string_view::npos)) break;
            ++end;
        }
        out.append(text.substr(pos, end - pos));
        pos = end;
        if (pos >= text.size()) break;
        const char32_t cp = nextUtf8CodePoint(text, pos);
        if (cp < 32 || (cp < 127 && set.find(static_cast<char>(cp)) != std::string_view::npos) ||
            (cp > 127 && escapeNonAscii))
            escaper(out, cp);
        else
            appendUtf8(out, cp);
    }
    return out;
}

std::string urlEncode(std::string_view text) { return escapeChars(text, kUrlSet, true, percentEscapeChar); }

std::string urlEncodePathName(std::string_view name) {
    return escapeChars(name, kUrlPathNameSet, true, percentEscapeChar);
}

std::string escapeFileName(std::string_view text, bool escapeNonAscii) {
    return escapeChars(text, kFileNameSet, escapeNonAscii, dollarEscapeChar);
}

std::string jsEscape(std::string_view text) { return escapeChars(text, kJsSet, true, unicodeEscapeChar); }

std::string htmlEscapeText(std::string_view text, bool asciiOutput) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = nextUtf8CodePoint(text, pos);
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(cp);
                break;
            default:
                if (cp < 32) break;
                if (cp > 127 && asciiOutput) {
                    out += "&#x";
                    // References name whole code points, so no surrogate pairs appear: U+1F600
                    // gives "&#x1f600;".
                    appendHex(out, cp, 1, kLowerHex);
                    out += ';';
                } else {
                    appendUtf8(out, cp);
                }
        }
    }
    return out;
}

std::string htmlEscape(std::string_view text) { return htmlEscapeText(text, false); }

std::string xmlAttribute(std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    // The leading blank lets results be appended one after another behind a tag name. Only the
    // value is escaped; the name must already be fit for markup.
    std::string out = " ";
    out.append(name);
    out += "=\"";
    out += htmlEscape(value);
    out += '"';
    return out;
}

std::string htmlIdText(std::string_view text) {
    // Escaping comes first, and the entities it writes contain neither "/" nor a blank, so the
    // replacement leaves them whole: "a/b & c" gives "a_b_&amp;_c".
    std::string out = htmlEscape(text);
    for (char& c : out)
        if (c == '/' || c == ' ') c = '_';
    return out;
}

std::string csvQuote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The text say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string quoteCommandArg(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string wideToBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // Nothing is lost for urlDecode, whose units here come from single bytes or two-digit escapes
    // and so stay within 255.
    for (char16_t u : text) out += static_cast<char>(u & 0xFF);
    return out;
}

std::u16string unescapeChars(std::u16string_view text, char16_t esc) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != esc) {
            out += text[i++];
            continue;
        }
        const bool wide = i + 1 < text.size() && text[i + 1] == u'u';
        const std::size_t first = wide ? i + 2 : i + 1;
        const std::size_t digits = wide ? 4 : 2;
        // "ab%4" is too short for two digits, so "%4" is copied and the loop ends. This check also
        // keeps the digit reads below inside the text.
        if (first + digits > text.size()) {
            out.append(text.substr(i));
            break;
        }
        unsigned value = 0;
        bool ok = true;
        for (std::size_t k = 0; k < digits && ok; ++k) {
            const int v = hexValue(text[first + k]);
            ok = v >= 0;
            value = value * 16 + static_cast<unsigned>(v);
        }
        // Only the escape character is copied and the scan resumes right behind it, so an escape
        // within the failed one is still found: "%u1%41" gives "%u1A".
        if (!ok) {
            out += text[i++];
            continue;
        }
        out += static_cast<char16_t>(value);
        i = first + digits;
    }
    return out;
}

std::string urlDecode(std::string_view text) {
    // One "%u" switches the reading of the whole text: "%E9" is then the code unit U+00E9, while
    // without it the same character has to be written "%C3%A9".
    if (text.find("%u") != std::string_view::npos) return wideToUtf8(unescapeChars(utf8ToWide(text), u'%'));
    // Without %u every value is a byte: carry the bytes through as code units.
    std::u16string units;
    units.reserve(text.size());
    for (unsigned char b : text) units += static_cast<char16_t>(b);
    // All escapes are undone before the UTF-8 step, because one character may be spread over
    // several of them.
    return wideToUtf8(utf8ToWide(wideToBytes(unescapeChars(units, u'%'))));
}

std::string htmlEntityChar(std::string_view name) {
    // Besides rejecting a lone "#", this makes the read of name[1] below valid.
    if (name.size() <= 1) return {};
    std::string out;
    if (name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) throw ConvertError(jqFormat("'%s' is not a valid integer value", std::string(name)));
        unsigned long long value = 0;
        for (char c : digits) {
            // hexValue also accepts a to f, hence the separate limit of 9 for decimal references.
            const int v = hexValue(static_cast<unsigned char>(c));
            if (v < 0 || (!hex && v > 9))
                throw ConvertError(jqFormat("'%s' is not a valid integer value", std::string(name)));
            value = value * (hex ? 16 : 10) + static_cast<unsigned>(v);
            if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never overflows
        }
        char32_t cp = static_cast<char32_t>(value);
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
        appendUtf8(out, cp);
        return out;
    }
    if (auto code = getHtmlEntities().find(name))
        appendUtf8(out, static_cast<char32_t>(*code));
    else
        out.push_back(' ');
    return out;
}

std::string decodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto amp = text.find('&', pos);
        const std::string_view run =
            text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        // Cutting at "&" cannot split a character, as that byte never occurs inside a multi-byte
        // UTF-8 sequence.
        out += sanitizeUtf8(run);
        if (amp == std::string_view::npos) break;
        std::size_t end = amp + 1;
        // The distance is 1 at the first name character and 11 behind the tenth, where the loop
        // ends; a ";" there still completes the reference.
        while (end < text.size() && end - amp <= 10) {
            const char c = text[end];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#')) break;
            ++end;
        }
        const std::size_t nameLength = end - amp - 1;
        if (nameLength >= 1 && end < text.size() && text[end] == ';') {
            // The decoded character is not scanned again, so "&amp;lt;" gives "&lt;".
            out += htmlEntityChar(text.substr(amp + 1, nameLength));
            pos = end + 1;
        } else {
            // Only the "&" is consumed, so a reference starting right behind it is still found:
            // "&&lt;" gives "&<".
            out += '&';
            pos = amp + 1;
        }
    }
    return out;
}

}  // namespace mosaro
