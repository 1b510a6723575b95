/*
 * Reads and writes the little-endian numbers, sized byte runs and terminated UTF-16LE text that
 * ASF objects are built from. Reads and skips of variable length go through asfRequire, which
 * measures the request against asfBytesLeft before the stream moves; fixed-width numbers go
 * straight through readLittleEndian. Nothing is kept between calls but the stream's position.
 */
#include "asfIo.h"

#include <algorithm>

#include "asfException.h"
#include "exceptions.h"
#include "utf8Text.h"

namespace mosaro {

namespace {

// bytes must be 1 to 8, the size of buf. Going from the last byte down puts that one on top: 34 12
// gives 0x12, then 0x1234.
uint64_t readLittleEndian(TJQBaseStream& s, int bytes) {
    uint8_t buf[8];
    s.readFully(buf, bytes);
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | buf[i];
    return v;
}

}  // namespace

uint8_t asfReadByte(TJQBaseStream& s) { return static_cast<uint8_t>(readLittleEndian(s, 1)); }
uint16_t asfReadWord(TJQBaseStream& s) { return static_cast<uint16_t>(readLittleEndian(s, 2)); }
uint32_t asfReadDWord(TJQBaseStream& s) { return static_cast<uint32_t>(readLittleEndian(s, 4)); }
uint64_t asfReadQWord(TJQBaseStream& s) { return readLittleEndian(s, 8); }

// The first three parts are little-endian numbers; the last eight bytes are taken in stream order.
TGUID asfReadGuid(TJQBaseStream& s) {
    TGUID g;
    g.data1 = asfReadDWord(s);
    g.data2 = asfReadWord(s);
    g.data3 = asfReadWord(s);
    s.readFully(g.data4, 8);
    return g;
}

// Negative when the position is already past the limit; a negative end leaves the stream's size as
// the bound.
int64_t asfBytesLeft(TJQBaseStream& s, int64_t end) {
    int64_t pos = s.position();
    int64_t limit = s.size();
    if (end >= 0) limit = std::min(limit, end);
    return limit - pos;
}

void asfRequire(TJQBaseStream& s, int64_t count, int64_t end) {
    int64_t left = asfBytesLeft(s, end);
    // With left below zero even a count of 0 raises, which catches an object whose fixed fields
    // ran past its end.
    if (count < 0 || count > left)
        throw ASFFormatException("%d bytes wanted at %d, but only %d are left", count, s.position(),
                                 std::max<int64_t>(left, 0));
}

std::vector<uint8_t> asfReadBytes(TJQBaseStream& s, int64_t count, int64_t end) {
    asfRequire(s, count, end);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (count > 0) s.readFully(bytes.data(), count);
    return bytes;
}

void asfSkip(TJQBaseStream& s, int64_t count, int64_t end) {
    asfRequire(s, count, end);
    if (count > 0) s.seekTo(s.position() + count);
}

int asfLengthTypeBytes(int type) {
    switch (type) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
    }
    throw Exception("Invalid type length specifier encountered");
}

std::string asfLengthTypeText(int type) {
    switch (type) {
        case 0:
            return "--";
        case 1:
            return " 8";
        case 2:
            return "16";
        case 3:
            return "32";
    }
    throw Exception("Invalid type length specifier encountered");
}

uint32_t asfReadByLengthType(TJQBaseStream& s, int type) {
    int bytes = asfLengthTypeBytes(type);
    // Type 0 gives 0 and leaves the stream where it is.
    return bytes == 0 ? 0 : static_cast<uint32_t>(readLittleEndian(s, bytes));
}

// A byteLength of 10 reads 8 bytes of text, four code units, and skips 2; a length of 2 or less
// gives empty text and skips just what is there. The terminator's value is not looked at.
void readTerminatedWide(TJQBaseStream& s, std::u16string& text, int64_t byteLength, int64_t end) {
    asfRequire(s, byteLength, end);
    if (byteLength > 2) {
        std::string bytes(static_cast<size_t>(byteLength - 2), '\0');
        s.readFully(bytes.data(), byteLength - 2);
        text = utf16LeToWide(bytes);
    } else {
        text.clear();
    }
    // The terminator, or what is left of it in a too short field.
    asfSkip(s, std::min<int64_t>(byteLength, 2), end);
}

uint16_t asfTerminatedLength(std::u16string_view text) {
    // 32766 units take 65534 bytes; one more would need 65536, which wraps to 0 in 16 bits.
    if (text.size() > 32766) throw ASFFormatException("Text of %d characters is too long to write", text.size());
    return static_cast<uint16_t>(2 * text.size() + 2);
}

void writeTerminatedWide(TJQBaseStream& s, std::u16string_view text) {
    std::string bytes = utf16LeBytes(text);
    bytes.append(2, '\0');
    s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void asfWriteWord(TJQBaseStream& s, uint16_t v) { s.writeInt16(static_cast<int16_t>(v)); }
void asfWriteDWord(TJQBaseStream& s, uint32_t v) { s.writeInt32(static_cast<int32_t>(v)); }
void asfWriteQWord(TJQBaseStream& s, uint64_t v) { s.writeInt64(static_cast<int64_t>(v)); }

void asfWriteBytes(TJQBaseStream& s, std::span<const uint8_t> bytes) {
    if (!bytes.empty()) s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void asfWriteZeros(TJQBaseStream& s, int64_t count) {
    static const uint8_t zeros[8192] = {};
    // Written in blocks of at most 8192: 10000 goes out as 8192 and 1808. A count of zero or less
    // writes nothing.
    while (count > 0) {
        int64_t n = std::min<int64_t>(count, sizeof zeros);
        s.write(zeros, n);
        count -= n;
    }
}

std::string asfText(std::u16string_view text) { return wideToUtf8(text); }

}  // namespace mosaro
