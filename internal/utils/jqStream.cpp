/*
 * Builds the typed reads and writes of a stream on the virtual read, write, seek and size of the
 * derived class. Integers pass through readLittleEndian and writeLittleEndian, which assemble
 * bytes by shifting, so the stored form does not depend on the machine's byte order. Text ends up
 * in readAnsi and writeAnsi as raw bytes, with wide text converted first. Apart from readFully,
 * the methods report a short transfer through the returned byte count, which callers must compare
 * with what they asked for.
 */
#include "jqStream.h"

#include <algorithm>

#include "exceptions.h"
#include "utf8Text.h"

namespace mosaro {

// Low byte first: U+20AC becomes AC 20. Surrogates are stored as two separate units.
std::string utf16LeBytes(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

std::u16string utf16LeToWide(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return text;
}

// bytes is at most 8, the size of the local buffer. The zeroed buffer makes a short read defined:
// if only 34 12 arrives of four bytes, the value is 0x1234 and the result 2.
int TJQBaseStream::readLittleEndian(uint64_t& value, int bytes) {
    uint8_t b[8] = {};
    int got = static_cast<int>(read(b, bytes));
    value = 0;
    // Starts at the highest byte, so each step shifts the earlier ones up.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[i];
    return got;
}

int TJQBaseStream::writeLittleEndian(uint64_t value, int bytes) {
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    return static_cast<int>(write(b, bytes));
}

template <typename T>
int TJQBaseStream::readAs(T& value) {
    uint64_t v;
    int got = readLittleEndian(v, sizeof(T));
    // Narrowing to T restores the sign: FF FF read as int16_t is 0xFFFF, that is -1.
    value = static_cast<T>(v);
    return got;
}

int TJQBaseStream::readByte(uint8_t& value) { return readAs(value); }
int TJQBaseStream::readInt16(int16_t& value) { return readAs(value); }
int TJQBaseStream::readInt16(uint16_t& value) { return readAs(value); }
int TJQBaseStream::readInt32(int32_t& value) { return readAs(value); }
int TJQBaseStream::readInt32(uint32_t& value) { return readAs(value); }
int TJQBaseStream::readInt64(int64_t& value) { return readAs(value); }
int TJQBaseStream::readInt64(uint64_t& value) { return readAs(value); }

// The first three fields are little-endian numbers and data4 is copied byte for byte, the same
// layout writeGuid produces.
int TJQBaseStream::readGuid(TGUID& value) {
    uint8_t b[16] = {};
    int got = static_cast<int>(read(b, 16));
    value.data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    value.data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    value.data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::copy(b + 8, b + 16, value.data4);
    return got;
}

int TJQBaseStream::readBool(bool& value) {
    uint32_t v;
    int got = readInt32(v);
    value = v != 0;
    return got;
}

int64_t TJQBaseStream::readAnsi(std::string& text, int64_t count) {
    if (count <= 0) return 0;
    text.resize(static_cast<size_t>(count));
    // A negative result from read counts as nothing read, so the resize below can't get a huge
    // size.
    int64_t got = std::max<int64_t>(read(text.data(), count), 0);
    text.resize(static_cast<size_t>(got));
    return got;
}

// The result counts bytes, not code units: 5 bytes delivered give 2 units and return 5.
int64_t TJQBaseStream::readWide(std::u16string& text, int64_t count) {
    if (count <= 0) return 0;
    std::string bytes;
    int64_t got = readAnsi(bytes, count);
    text = utf16LeToWide(bytes);
    return got;
}

int64_t TJQBaseStream::writeAnsi(std::string_view text) {
    if (text.empty()) return 0;
    return write(text.data(), static_cast<int64_t>(text.size()));
}

// Whole-text conversions: unlike utf8ToWide/wideToUtf8 these keep a leading
// U+FEFF and zero characters, since a writer must not drop any of its text.
int64_t TJQBaseStream::writeWide(std::string_view text) {
    if (text.empty()) return 0;
    // The text is already UTF-8, so it goes out without being decoded.
    if (utf8_) return writeAnsi(text);
    std::u16string wide;
    wide.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) { appendUtf16(wide, cp); });
    return writeAnsi(utf16LeBytes(wide));
}

int64_t TJQBaseStream::writeWide(std::u16string_view text) {
    if (text.empty()) return 0;
    if (!utf8_) return writeAnsi(utf16LeBytes(text));
    std::string bytes;
    // Enough for the worst case: a single unit takes at most 3 bytes in UTF-8, and a surrogate
    // pair 4 for its two units.
    bytes.reserve(text.size() * 3);
    for (size_t pos = 0; pos < text.size();) appendUtf8(bytes, nextUtf16CodePoint(text, pos));
    return writeAnsi(bytes);
}

int TJQBaseStream::writeByte(uint8_t value) { return writeLittleEndian(value, 1); }
// The unsigned casts here and below keep the bit pattern of negative values: -2 is written as FE
// FF.
int TJQBaseStream::writeInt16(int16_t value) { return writeLittleEndian(static_cast<uint16_t>(value), 2); }
int TJQBaseStream::writeInt32(int32_t value) { return writeLittleEndian(static_cast<uint32_t>(value), 4); }
int TJQBaseStream::writeInt64(int64_t value) { return writeLittleEndian(static_cast<uint64_t>(value), 8); }
int TJQBaseStream::writeBool(bool value) { return writeLittleEndian(value ? 1 : 0, 4); }

int TJQBaseStream::writeGuid(const TGUID& value) {
    uint8_t b[16];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value.data1 >> (8 * i));
    b[4] = static_cast<uint8_t>(value.data2);
    b[5] = static_cast<uint8_t>(value.data2 >> 8);
    b[6] = static_cast<uint8_t>(value.data3);
    b[7] = static_cast<uint8_t>(value.data3 >> 8);
    std::copy(value.data4, value.data4 + 8, b + 8);
    return static_cast<int>(write(b, 16));
}

void TJQBaseStream::readFully(void* buffer, int64_t count) {
    constexpr int64_t piece = 32000;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t got = 0;
    while (got < count) {
        // A read may deliver less than the piece asked for; the loop goes on from there, and only
        // a result of 0 or less ends it with the exception.
        int64_t n = read(p + got, std::min(piece, count - got));
        if (n <= 0) throw Exception("Failed to readFully: %d of %d bytes", got, count);
        got += n;
    }
}

// Moves the stream's position and does not restore it. An empty stream gives the empty text, as
// readAnsi returns at once for count 0.
std::string TJQBaseStream::readAllToString() {
    rewind();
    std::string text;
    readAnsi(text, size());
    return text;
}

}  // namespace mosaro
