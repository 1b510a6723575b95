#pragma once
// Locale-aware comparison and case mapping, independent of the process
// locale: the root collation order at tertiary strength (case-sensitive,
// lower case before upper case, accents after plain letters), and simple
// per-code-point case mapping.
#include <string>
#include <string_view>

namespace mosaro {

// <0, 0 or >0. Collator-equal texts may differ in bytes; see localeCompareTotal.
int localeCompare(std::string_view a, std::string_view b);
// localeCompare, then byte order for texts it calls equal, so sorts that feed
// output are the same from run to run.
int localeCompareTotal(std::string_view a, std::string_view b);

char32_t lowerCaseChar(char32_t cp);
char32_t upperCaseChar(char32_t cp);
// Case-mapped copies, one code point for one code point; invalid UTF-8
// becomes U+FFFD.
std::string lowerCase(std::string_view text);
std::string upperCase(std::string_view text);
std::u16string wideLowerCase(std::u16string_view text);

// Equal after lower-casing every code point.
bool sameTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace mosaro
