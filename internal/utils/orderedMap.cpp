/*
 * Compares two keys by backslash count, so a\b\c (2) precedes a\b (1); only equal counts reach the
 * text comparison.
 */
#include "orderedMap.h"

#include <algorithm>

#include "unicodeText.h"

namespace mosaro {

int comparePathKeys(const std::string& a, const std::string& b) {
    const auto depthA = std::count(a.begin(), a.end(), '\\');
    const auto depthB = std::count(b.begin(), b.end(), '\\');
    if (depthA != depthB) return depthA > depthB ? -1 : 1;
    return localeCompareTotal(a, b);
}

}  // namespace mosaro
