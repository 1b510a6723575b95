#pragma once
// Small text routines shared by every program. Texts are UTF-8; positions
// are 1-based byte positions (0 = none) unless a routine says otherwise.
// An empty part never occurs in a text (as the system's own search behaves).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "jqFormat.h"
#include "utf8Text.h"

namespace mosaro {

// Part occurs in text; with ignoreCase both sides are lower-cased first.
bool containsText(std::string_view text, std::string_view part, bool ignoreCase = false);
bool startsWith(std::string_view text, std::string_view prefix, bool ignoreCase = false);
// Case-sensitive; false when either text is empty or the suffix is longer.
bool endsWith(std::string_view text, std::string_view suffix);

std::size_t textPos(std::string_view text, std::string_view part);
std::size_t lastCharPos(char c, std::string_view text);
std::size_t countChar(std::string_view text, char c);
// 0-based index of the first of `chars` at or after the 0-based start; -1 when none.
long long findAnyChar(std::string_view text, std::string_view chars, std::size_t start);

// Before the first separator; the whole text when absent.
std::string textBefore(std::string_view text, std::string_view separator);
// Before the last c; the whole text when absent.
std::string textBeforeLastChar(std::string_view text, char c);
// After the first separator; empty when absent.
std::string textAfter(std::string_view text, std::string_view separator);
// After the first separator; the whole text when absent or when the
// separator starts at the last character ("k=" stays "k=").
std::string textAfterOrAll(std::string_view text, std::string_view separator);
// After the last c; empty when absent.
std::string textAfterLastChar(std::string_view text, char c);

inline std::string replaceInText(std::string_view text, std::string_view oldPart, std::string_view newPart,
                                 unsigned flags) {
    return wideStringReplace(text, oldPart, newPart, flags);
}

// prefix + text, with the prefix after every CR LF except a final one.
std::string indentLines(std::string_view text, std::string_view prefix);
// Without blanks and tabs at both ends (as header fields are trimmed).
std::string_view trimmed(std::string_view text);
// Without the characters up to code 32 at both ends.
inline std::string trimText(std::string_view text) { return wideTrim(text); }

char32_t upCaseChar(char32_t c);
// The text with its first code point upper-cased.
std::string capitalizeFirst(std::string_view text);

inline const char* boolToText(bool value) { return value ? "true" : "false"; }
// A decimal number with "." (never the locale's separator), blanks around it
// allowed; the default for anything else.
double textToFloat(std::string_view text, double defaultValue);

// value scaled into 1..1000 and formatted, then " " and its metric prefix
// ("f" .. "E"); 0 gives "0". Negative and non-finite values are formatted as
// they are, without a prefix.
std::string formatMetric(JqFormatString numberFormat, double value);

// "true"/"yes" give true and "false"/"no" false (trimmed, any case); an
// integer gives value != 0; anything else the default.
bool textToBool(std::string_view text, bool defaultValue);
// The rightmost `width` characters of width copies of c followed by the
// decimal number (the whole text when width is negative).
std::string padNumber(long long number, int width, char c);
// The first character of every blank-separated piece, upper-cased and joined;
// lower-cased at the end when asked.
std::string initialsOf(std::string_view text, bool lowerCaseResult);

}  // namespace mosaro
