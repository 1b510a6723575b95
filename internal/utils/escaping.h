#pragma once
// Escaping for generated documents, and decoding of URL escapes and HTML
// character references. Inputs are UTF-8; invalid sequences are read as
// U+FFFD, so every output is valid UTF-8. Hex digits are lower case unless a
// function says otherwise.
#include <string>
#include <string_view>

#include "exceptions.h"

namespace mosaro {

// A character reference whose digits do not parse.
MOSARO_EXCEPTION_CLASS(ConvertError, Exception);

// Appends the replacement for one code point.
using CharEscaper = void (*)(std::string& out, char32_t cp);

// prefix, then the byte as two upper-case hex digits.
void appendHexByte(std::string& out, std::string_view prefix, unsigned char byte);
// Every byte for which escaped() holds by appendHexByte; the others copied.
std::string escapeBytes(std::string_view text, std::string_view prefix, bool (*escaped)(unsigned char));

// "%" and two upper-case hex digits for each byte of the UTF-8 form.
void percentEscapeChar(std::string& out, char32_t cp);
// "$%.2x" of each UTF-16 code unit.
void dollarEscapeChar(std::string& out, char32_t cp);
// "\u%.4x" of each UTF-16 code unit.
void unicodeEscapeChar(std::string& out, char32_t cp);

// Replaces every code point below 32, every one from 32 to 126 that is in
// set, and with escapeNonAscii every one above 127 (127 never) by what the
// escaper gives; everything else is copied.
std::string escapeChars(std::string_view text, std::string_view set, bool escapeNonAscii, CharEscaper escaper);

// Controls, space, % & ' + \ and everything above 127, by percentEscapeChar.
std::string urlEncode(std::string_view text);
// urlEncode that also escapes " < > # ?: the one form for file and folder
// names put into URLs and hrefs, and for keys built from them.
std::string urlEncodePathName(std::string_view name);
// Controls, " | # $ % & * / : < = > ? \, and with escapeNonAscii everything
// above 127, by dollarEscapeChar.
std::string escapeFileName(std::string_view text, bool escapeNonAscii);
// Controls, " ' \ and everything above 127, by unicodeEscapeChar.
std::string jsEscape(std::string_view text);
// & < > " as entities; with asciiOutput each code point above 127 as one
// "&#x%x;" reference. C0 controls other than TAB, LF and CR are dropped:
// XML cannot carry them in any form.
std::string htmlEscapeText(std::string_view text, bool asciiOutput);
std::string htmlEscape(std::string_view text);
// ` name="value"` with the value escaped; an empty value gives "".
std::string xmlAttribute(std::string_view name, std::string_view value);
// htmlEscape, then every "/" and blank as "_".
std::string htmlIdText(std::string_view text);
// Wrapped in double quotes, inner double quotes doubled.
std::string csvQuote(std::string_view text);
// Wrapped in double quotes, inner double quotes as \". For log text only:
// programs are started with argument vectors, never a command line.
std::string quoteCommandArg(std::string_view text);
// The low byte of every code unit.
std::string wideToBytes(std::u16string_view text);

// esc + "u" + four hex digits gives that code unit; esc + two hex digits
// gives that code unit (0..255). An escape whose digits do not parse is
// copied as it stands; one too close to the end for its digits ends the
// decoding, and it and the rest are copied unchanged.
std::u16string unescapeChars(std::u16string_view text, char16_t esc);
// With "%u" in the text, the unescaped code units are the result; otherwise
// the unescaped values are bytes, decoded as UTF-8. "+" stays "+". The
// result stops at a decoded NUL.
std::string urlDecode(std::string_view text);
// Only "&" + [A-Za-z0-9#]{1,10} + ";" is a reference; any other "&" is
// copied as it stands.
std::string decodeHtmlEntities(std::string_view text);
// The character of a reference name: "" for a name of one character or none;
// "#x" hex or "#" decimal gives that code point (0, surrogates and values
// above U+10FFFF give U+FFFD; digits that do not parse raise ConvertError);
// an entity name gives its character, an unknown one a blank.
std::string htmlEntityChar(std::string_view name);

}  // namespace mosaro
