/*
 * Decodes escaped text and detects, before any decoding, the escapes that would yield a NUL.
 */
#include "urlDecoding.h"

#include "escaping.h"

namespace mosaro {

std::string decodeToUtf8(std::string_view text) { return urlDecode(text); }

bool holdsEncodedNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return true;
    // The search resumes just past each percent sign, so "%%00" is caught at its second one, while
    // "%2500" passes.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
        std::string_view rest = text.substr(i + 1);
        if (rest.substr(0, 2) == "00") return true;
        if (rest.size() >= 5 && (rest[0] == 'u' || rest[0] == 'U') && rest.substr(1, 4) == "0000") return true;
    }
    return false;
}

}  // namespace mosaro
