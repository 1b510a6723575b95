#pragma once
// Checked little-endian reads for the ASF objects. Every count that comes from
// a file is checked against the bytes left, both in the stream and before the
// end of the enclosing object, before anything is allocated or skipped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jqStream.h"

namespace mosaro {

// No enclosing object: only the stream's end bounds a read.
inline constexpr int64_t kNoAsfEnd = -1;

uint8_t asfReadByte(TJQBaseStream& s);
uint16_t asfReadWord(TJQBaseStream& s);
uint32_t asfReadDWord(TJQBaseStream& s);
uint64_t asfReadQWord(TJQBaseStream& s);
TGUID asfReadGuid(TJQBaseStream& s);

// Bytes between the position and the nearer of `end` and the stream's end.
int64_t asfBytesLeft(TJQBaseStream& s, int64_t end);
// Raises ASFFormatException unless count is 0 .. asfBytesLeft(s, end).
void asfRequire(TJQBaseStream& s, int64_t count, int64_t end);
std::vector<uint8_t> asfReadBytes(TJQBaseStream& s, int64_t count, int64_t end);
void asfSkip(TJQBaseStream& s, int64_t count, int64_t end);

// Fields whose width is given by a 2-bit length type: 0 absent, 1 byte,
// 2 word, 3 double word.
int asfLengthTypeBytes(int type);
std::string asfLengthTypeText(int type);
uint32_t asfReadByLengthType(TJQBaseStream& s, int type);

// UTF-16LE text stored with a 2-byte terminator that byteLength includes.
// Consumes exactly byteLength bytes.
void readTerminatedWide(TJQBaseStream& s, std::u16string& text, int64_t byteLength, int64_t end = kNoAsfEnd);
void writeTerminatedWide(TJQBaseStream& s, std::u16string_view text);
// The byte length a text is written with: 2 x code units + 2. Raises when
// that does not fit the 16-bit length field.
uint16_t asfTerminatedLength(std::u16string_view text);

void asfWriteWord(TJQBaseStream& s, uint16_t v);
void asfWriteDWord(TJQBaseStream& s, uint32_t v);
void asfWriteQWord(TJQBaseStream& s, uint64_t v);
void asfWriteBytes(TJQBaseStream& s, std::span<const uint8_t> bytes);
void asfWriteZeros(TJQBaseStream& s, int64_t count);

// ASF text for a dump line (UTF-8, up to the first zero code unit).
std::string asfText(std::u16string_view text);

}  // namespace mosaro
