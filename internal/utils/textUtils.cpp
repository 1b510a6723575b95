/*
 * Stateless helpers that search, cut, pad, parse and format short texts. Searching for a part and
 * cutting at a separator go through findPart, so they share one rule for an empty part, while cuts
 * at a last character use rfind directly. Upper-casing a first letter decodes whole code points,
 * so a multi-byte character is not split. The number and boolean parsers hand back the caller's
 * default for input they cannot read.
 */
#include "textUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "asciiCase.h"
#include "integerText.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

// std::string_view::find, except that an empty part is never found.
std::size_t findPart(std::string_view text, std::string_view part) {
    // The standard find reports an empty part at index 0. Without this guard textBefore would
    // return an empty text and textAfter the whole text for an empty separator.
    return part.empty() ? std::string_view::npos : text.find(part);
}

// from_chars takes "-" but not "+"; allow one sign of either kind.
bool skipPlusSign(std::string_view& s) {
    // "+5" becomes "5", while "++5" and "+-5" are refused. Without the last check from_chars would
    // accept the "-5" left behind the plus.
    if (!s.starts_with('+')) return true;
    s.remove_prefix(1);
    return !s.starts_with('+') && !s.starts_with('-');
}

}  // namespace

bool containsText(std::string_view text, std::string_view part, bool ignoreCase) {
    // The lowered copies are temporaries that live until the end of this full expression. Only a
    // position compared with npos leaves it, so no view outlasts them.
    if (ignoreCase) return findPart(lowerCase(text), lowerCase(part)) != std::string_view::npos;
    return findPart(text, part) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view prefix, bool ignoreCase) {
    // starts_with is true for an empty prefix; the rule here is that an empty part never occurs.
    if (prefix.empty()) return false;
    if (ignoreCase) return lowerCase(text).starts_with(lowerCase(prefix));
    return text.starts_with(prefix);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return !text.empty() && !suffix.empty() && text.ends_with(suffix);
}

std::size_t textPos(std::string_view text, std::string_view part) {
    const auto at = findPart(text, part);
    // npos has to be tested before adding one. In "a=b" the "=" sits at index 1, so the result is
    // 2, which leaves 0 free to mean absent.
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t lastCharPos(char c, std::string_view text) {
    const auto at = text.rfind(c);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t countChar(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

long long findAnyChar(std::string_view text, std::string_view chars, std::size_t start) {
    if (chars.empty()) return -1;
    const auto at = text.find_first_of(chars, start);
    // The index is 0-based here, so 0 is a real hit and absence needs -1. A start beyond the end
    // also finds nothing and gives -1.
    return at == std::string_view::npos ? -1 : static_cast<long long>(at);
}

std::string textBefore(std::string_view text, std::string_view separator) {
    const auto at = findPart(text, separator);
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string textBeforeLastChar(std::string_view text, char c) {
    const auto at = text.rfind(c);
    return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string textAfter(std::string_view text, std::string_view separator) {
    const auto at = findPart(text, separator);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + separator.size()));
}

std::string textAfterOrAll(std::string_view text, std::string_view separator) {
    const auto at = findPart(text, separator);
    if (at == std::string_view::npos || at + 1 == text.size()) return std::string(text);
    return std::string(text.substr(at + separator.size()));
}

std::string textAfterLastChar(std::string_view text, char c) {
    const auto at = text.rfind(c);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

std::string indentLines(std::string_view text, std::string_view prefix) {
    // Starting with the prefix covers the first line, so an empty text yields just the prefix.
    // Only CR LF counts as a break: "a\r\nb" with "> " gives "> a\r\n> b", while a lone LF is
    // copied as ordinary text.
    std::string out(prefix);
    std::size_t pos = 0;
    while (true) {
        const auto br = text.find("\r\n", pos);
        if (br == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, br + 2 - pos));
        pos = br + 2;
        if (pos == text.size()) break;  // no prefix after a final line break
        out.append(prefix);
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char32_t upCaseChar(char32_t c) { return upperCaseChar(c); }

std::string capitalizeFirst(std::string_view text) {
    if (text.empty()) return std::string();
    std::size_t end = 0;
    // Moves end past the first character, however many bytes it takes, so the rest can be copied
    // from there unchanged.
    const char32_t first = nextUtf8CodePoint(text, end);
    const char32_t upper = upperCaseChar(first);
    if (upper == first) return std::string(text);  // also keeps invalid bytes as they are
    std::string out;
    appendUtf8(out, upper);
    out.append(text.substr(end));
    return out;
}

double textToFloat(std::string_view text, double defaultValue) {
    const std::string t = trimText(text);
    std::string_view s = t;
    if (!skipPlusSign(s)) return defaultValue;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // The end check refuses trailing characters, as in "1.5x". from_chars also reads "inf" and
    // "nan", which the isfinite test turns into the default.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return defaultValue;
    return value;
}

std::string formatMetric(JqFormatString numberFormat, double value) {
    // Indexed by count - kLowest, so the empty entry at index 5 belongs to count 0. The table and
    // both limits must change together.
    static constexpr const char* kPrefixes[] = {"f", "p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T", "P", "E"};
    constexpr int kLowest = -5;
    constexpr int kHighest = 6;
    // Must come before the scaling: zero stays below 1 however often it is multiplied, and would
    // end up with the smallest prefix.
    if (value == 0) return "0";
    if (!std::isfinite(value) || value < 0) return jqFormat(numberFormat, value);
    int count = 0;
    if (value >= 1) {
        // Exactly 1000 is not scaled and keeps no prefix; 1500 becomes 1.5 with count 1, hence
        // "k". The limit on count keeps the index inside the table for huge values.
        while (value > 1000 && count < kHighest) {
            value /= 1000;
            ++count;
        }
    } else {
        // 0.002 becomes 2 with count -1, hence index 4, "m". Values still below 1 after five steps
        // stay below 1 and use the smallest prefix.
        while (value < 1 && count > kLowest) {
            value *= 1000;
            --count;
        }
    }
    std::string out = jqFormat(numberFormat, value);
    if (count != 0) {
        out += ' ';
        out += kPrefixes[count - kLowest];
    }
    return out;
}

bool textToBool(std::string_view text, bool defaultValue) {
    const std::string t = asciiLowerCase(trimText(text));
    if (t == "true" || t == "yes") return true;
    if (t == "false" || t == "no") return false;
    // Reached only when none of the four words matched, so "2" gives true and "0" false.
    const std::optional<long long> value = readInteger<long long>(t, kTrimmedInteger);
    return value ? *value != 0 : defaultValue;
}

std::string padNumber(long long number, int width, char c) {
    // Puts a full width of fill characters in front and then cuts from the left: 7 with width 3
    // and '0' goes from "0007" to "007". A number longer than the width loses its leading digits,
    // so 12345 gives "345".
    std::string out(static_cast<std::size_t>(std::max(width, 0)), c);
    out += std::to_string(number);
    if (width < 0 || out.size() <= static_cast<std::size_t>(width)) return out;
    return out.substr(out.size() - static_cast<std::size_t>(width));
}

std::string initialsOf(std::string_view text, bool lowerCaseResult) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        const char32_t first = nextUtf8CodePoint(text, end);
        appendUtf8(out, upperCaseChar(first));
        // Searches from the end of the first character, which skips the rest of the piece. Only a
        // space separates pieces; a tab belongs to the piece around it.
        const auto blank = text.find(' ', end);
        pos = blank == std::string_view::npos ? text.size() : blank;
    }
    return lowerCaseResult ? lowerCase(out) : out;
}

}  // namespace mosaro
