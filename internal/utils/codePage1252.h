#pragma once
// The system 8-bit code page: Windows-1252 from a fixed table, never the
// process locale. Characters the code page cannot hold become "?".
#include <string>
#include <string_view>

namespace mosaro {

// The 1252 byte of a code point, or '?' when it has none. The five byte
// values the code page leaves undefined map to the C1 code points of the
// same number, so every byte survives a round trip.
char toCp1252Char(char32_t cp);
char32_t fromCp1252Char(unsigned char b);

// UTF-8 text to 1252 bytes (invalid UTF-8 gives "?") and back.
std::string toCp1252(std::string_view utf8);
std::string fromCp1252(std::string_view bytes);

}  // namespace mosaro
