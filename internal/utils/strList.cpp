/*
 * Splits, joins and searches string lists; both splitters append to the given list and keep what
 * it already holds.
 */
#include "strList.h"

#include "unicodeText.h"

namespace mosaro {

void addLines(TStrList& list, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') continue;
        list.emplace_back(text.substr(start, i - start));
        // Skips the LF of a CR LF pair. "a\r\nb\nc" gives "a" and "b\nc", since the lone LF is
        // text.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    list.emplace_back(text.substr(start));
}

std::string join(const TStrList& list, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.append(separator);
        out.append(list[i]);
    }
    return out;
}

int indexOf(const TStrList& list, std::string_view text, bool ignoreCase) {
    // Lower-cased once here, while each element is converted as it is compared.
    const std::string wanted = ignoreCase ? lowerCase(text) : std::string(text);
    for (std::size_t i = 0; i < list.size(); ++i)
        if ((ignoreCase ? lowerCase(list[i]) : list[i]) == wanted) return static_cast<int>(i);
    return -1;
}

bool contains(const TStrList& list, std::string_view text) { return indexOf(list, text) >= 0; }

void splitText(std::string_view text, std::string_view delimiters, TStrList& list) {
    if (text.empty()) return;
    std::size_t start = 0;
    while (true) {
        // Without delimiters the whole text is one piece.
        const auto at = delimiters.empty() ? std::string_view::npos : text.find_first_of(delimiters, start);
        if (at == std::string_view::npos) {
            list.emplace_back(text.substr(start));
            return;
        }
        list.emplace_back(text.substr(start, at - start));
        // May equal the text's size, which substr accepts: "a,,b," split at "," gives "a", "", "b"
        // and "".
        start = at + 1;
    }
}

}  // namespace mosaro
