#pragma once
// Decoding of request targets and parameters into UTF-8.
#include <string>
#include <string_view>

namespace mosaro {

// Percent escapes as UTF-8 bytes, or "%u" escapes as UTF-16 code units
// when the text holds "%u"; "+" stays "+".
std::string decodeToUtf8(std::string_view text);
// Whether decoding would give a NUL (a raw one, "%00" or "%u0000"): such a
// path would be cut short at the C boundary, so the core refuses it.
bool holdsEncodedNul(std::string_view text);

}  // namespace mosaro
