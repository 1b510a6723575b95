#pragma once
// TStrList: an ordered list of UTF-8 strings (duplicates allowed), with the
// system's list helpers as free functions.
#include <string>
#include <string_view>
#include <vector>

namespace mosaro {

using TStrList = std::vector<std::string>;

// Appends the lines of text. Only CR breaks a line (a CR LF counts as one
// break; a lone LF is text); the rest after the last break is always added,
// so "" adds one empty line and a text ending in a break an empty last line.
void addLines(TStrList& list, std::string_view text);
// The strings joined with the separator; "" for an empty list.
std::string join(const TStrList& list, std::string_view separator);
// First index of text, or -1. With ignoreCase both sides are lower-cased
// code point by code point.
int indexOf(const TStrList& list, std::string_view text, bool ignoreCase = false);
bool contains(const TStrList& list, std::string_view text);
// Appends the pieces between any of the delimiter characters, empty pieces
// included; the piece after the last delimiter is always added. An empty
// text adds nothing.
void splitText(std::string_view text, std::string_view delimiters, TStrList& list);

}  // namespace mosaro
