/*
 * Wraps a compiled PCRE2 pattern and copies its matches out as offsets and strings. The
 * constructor compiles or raises, find runs one search from an offset, and findAll repeats find,
 * moving the offset past each match. The compiled code is only read after construction, and each
 * search has its own match data, which lets threads share one pattern.
 */
#include "outputPatterns.h"

// Must stand before the include: it makes the generic PCRE2 names refer to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "exceptions.h"

namespace mosaro {

namespace {

// The header holds the pattern as void*, so that its users need no PCRE2 header.
pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

TOutputPattern::TOutputPattern(std::string_view pattern, bool multiline) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_DOTALL | (multiline ? PCRE2_MULTILINE : 0u), &error, &offset, nullptr);
    // Nothing has to be freed on this path: compiling returned null, and the destructor does not
    // run when a constructor throws.
    if (!code_) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        throw Exception("Bad pattern %s: %s", std::string(pattern), std::string(reinterpret_cast<char*>(text)));
    }
}

TOutputPattern::~TOutputPattern() { pcre2_code_free(code(code_)); }

std::optional<TOutputPattern::Match> TOutputPattern::find(std::string_view text, std::size_t from) const {
    // An offset equal to the size is allowed, as an empty match can still be found at the end.
    if (from > text.size()) return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code(code_), nullptr);
    int rc = pcre2_match(code(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr);
    std::optional<Match> result;
    if (rc > 0) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        Match m;
        m.start = ov[0];
        m.end = ov[1];
        for (int i = 0; i < rc; ++i) {
            if (ov[2 * i] == PCRE2_UNSET)
                m.groups.emplace_back();
            else
                m.groups.emplace_back(std::string(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
        }
        uint32_t count = 0;
        pcre2_pattern_info(code(code_), PCRE2_INFO_CAPTURECOUNT, &count);
        // rc counts only up to the last group that matched. For (a)|(b) on "a" it is 2, and the
        // resize to 3 adds the empty group 2, so every group of the pattern can be indexed.
        m.groups.resize(count + 1);
        result = std::move(m);
    }
    pcre2_match_data_free(data);
    return result;
}

std::vector<TOutputPattern::Match> TOutputPattern::findAll(std::string_view text) const {
    std::vector<Match> all;
    for (std::size_t at = 0; auto m = find(text, at);) {
        // After an empty match the offset moves one byte further, or the loop would never end. For
        // a* on "ba" the offsets run 0, 1, 2, 3 and give three matches, two of them empty.
        at = m->end > m->start ? m->end : m->end + 1;
        all.push_back(std::move(*m));
    }
    return all;
}

}  // namespace mosaro
