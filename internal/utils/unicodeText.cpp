/*
 * Compares texts with an ICU collator and maps case with ICU's per-character functions.
 * Comparisons use a collator that each thread opens on first use and keeps. Case mapping decodes
 * one code point, maps it and encodes it again, so the byte length of a text can change even
 * though its number of code points does not.
 */
#include "unicodeText.h"

#include "exceptions.h"
#include "utf8Text.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>

#include <memory>

namespace mosaro {

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread: opening is cheap after the first time, and no
// thread ever shares collator state with another.
UCollator* rootCollator() {
    // If opening fails the exception leaves the variable uninitialised, so the thread's next call
    // tries again. Otherwise the collator is closed when the thread ends.
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("", &status);
        if (U_FAILURE(status))
            throw InitialisationException(std::string("Could not open the collator: ") + u_errorName(status));
        // Tertiary strength makes accents and case count; a weaker one would call "a" and "A"
        // equal.
        ucol_setStrength(c, UCOL_TERTIARY);
        return std::unique_ptr<UCollator, CollatorCloser>(c);
    }();
    return collator.get();
}

}  // namespace

int localeCompare(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    // Lengths are passed because a string_view need not end in a NUL.
    const UCollationResult r = ucol_strcollUTF8(rootCollator(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &status);
    // Falls back to byte order if the comparison itself fails; a collator that cannot be opened
    // throws instead.
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

int localeCompareTotal(std::string_view a, std::string_view b) {
    const int r = localeCompare(a, b);
    if (r != 0) return r;
    // Reached only for texts the collator calls equal. The result is 0 only for identical bytes,
    // so a sort has no ties between different texts.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

char32_t lowerCaseChar(char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); }

char32_t upperCaseChar(char32_t cp) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))); }

namespace {

template <char32_t (*Map)(char32_t)>
std::string mapText(std::string_view text) {
    std::string out;
    // Only an estimate: the three-byte Kelvin sign U+212A, for example, lowers to the one-byte
    // "k". Byte positions in the result therefore need not fit the source text.
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, Map(cp)); });
    return out;
}

}  // namespace

std::string lowerCase(std::string_view text) { return mapText<lowerCaseChar>(text); }

std::string upperCase(std::string_view text) { return mapText<upperCaseChar>(text); }

std::u16string wideLowerCase(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // nextUtf16CodePoint returns an unpaired surrogate as it is, but appendUtf16 would write
        // U+FFFD for it, hence the separate branch below.
        const char32_t cp = nextUtf16CodePoint(text, pos);
        // Lone surrogates are kept as they are: this layer never joins or splits them.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            out += static_cast<char16_t>(cp);
        else
            appendUtf16(out, lowerCaseChar(cp));
    }
    return out;
}

bool sameTextIgnoreCase(std::string_view a, std::string_view b) {
    std::size_t pa = 0, pb = 0;
    while (pa < a.size() && pb < b.size()) {
        if (lowerCaseChar(nextUtf8CodePoint(a, pa)) != lowerCaseChar(nextUtf8CodePoint(b, pb))) return false;
    }
    // The loop stops at the end of the shorter text, so both must be used up; otherwise "ab" would
    // equal "abc".
    return pa == a.size() && pb == b.size();
}

}  // namespace mosaro
