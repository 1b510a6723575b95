#pragma once
// Byte streams with typed little-endian reads and writes. Binary forms are
// fixed because files written by the older server and by outside tools are
// read with them: integers little-endian, Bool as a 4-byte integer, a GUID in
// its memory layout, wide text as UTF-16LE without a byte-order mark.
#include <cstdint>
#include <string>
#include <string_view>

#include "jqFormat.h"

namespace mosaro {

struct TGUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const TGUID&) const = default;
};

// UTF-16LE bytes of a text, and back (an odd last byte is dropped).
std::string utf16LeBytes(std::u16string_view text);
std::u16string utf16LeToWide(std::string_view bytes);

enum class SeekOrigin { Start = 0, Current = 1, End = 2 };

class TJQBaseStream {
public:
    virtual ~TJQBaseStream() = default;
    TJQBaseStream() = default;
    TJQBaseStream(const TJQBaseStream&) = delete;
    TJQBaseStream& operator=(const TJQBaseStream&) = delete;

    // Bytes read; fewer than count only at the end of the stream.
    virtual int64_t read(void* buffer, int64_t count) = 0;
    virtual int64_t write(const void* buffer, int64_t count) = 0;
    virtual int64_t size() = 0;
    // Gives the new position.
    virtual int64_t seek(SeekOrigin origin, int64_t offset) = 0;

    // When set, wide text is written as UTF-8, otherwise as UTF-16LE.
    bool utf8() const { return utf8_; }
    void setUtf8(bool on) { utf8_ = on; }

    // Typed reads give the byte count delivered; on a short read the value
    // holds the bytes that came, the rest zero.
    int readByte(uint8_t& value);
    int readInt16(int16_t& value);
    int readInt16(uint16_t& value);
    int readInt32(int32_t& value);
    int readInt32(uint32_t& value);
    int readInt64(int64_t& value);
    int readInt64(uint64_t& value);
    int readGuid(TGUID& value);
    // A 4-byte integer; any value but 0 is true.
    int readBool(bool& value);
    // Up to count bytes, the text shortened to what came; count 0 leaves it alone.
    int64_t readAnsi(std::string& text, int64_t count);
    // count bytes of UTF-16LE as count / 2 code units; a short read keeps
    // the whole code units that came. count 0 leaves the text alone.
    int64_t readWide(std::u16string& text, int64_t count);

    // Typed writes give the byte count written.
    int64_t writeAnsi(std::string_view text);
    template <typename... A>
    int64_t writeAnsiFmt(JqFormatString fmt, const A&... args) {
        return writeAnsi(jqFormat(fmt, args...));
    }
    // UTF-8 text; written as is with the UTF-8 flag, else as UTF-16LE.
    int64_t writeWide(std::string_view text);
    // UTF-16 text; written as UTF-8 with the UTF-8 flag, else as UTF-16LE.
    int64_t writeWide(std::u16string_view text);
    template <typename... A>
    int64_t writeWideFmt(JqFormatString fmt, const A&... args) {
        return writeWide(std::string_view(jqFormat(fmt, args...)));
    }
    int writeByte(uint8_t value);
    int writeInt16(int16_t value);
    int writeInt32(int32_t value);
    int writeInt64(int64_t value);
    int writeGuid(const TGUID& value);
    int writeBool(bool value);

    int64_t skip(int64_t count) { return seek(SeekOrigin::Current, count); }
    int64_t seekTo(int64_t pos) { return seek(SeekOrigin::Start, pos); }
    // Gives the size.
    int64_t seekEnd() { return seek(SeekOrigin::End, 0); }
    int64_t position() { return seek(SeekOrigin::Current, 0); }
    int64_t rewind() { return seek(SeekOrigin::Start, 0); }
    bool eof() { return position() >= size(); }

    // Reads exactly count bytes or raises "Failed to readFully: %d of %d bytes".
    void readFully(void* buffer, int64_t count);
    // The whole stream from its start as bytes.
    std::string readAllToString();

protected:
    TJQBaseStream(TJQBaseStream&&) = default;
    TJQBaseStream& operator=(TJQBaseStream&&) = default;

private:
    int readLittleEndian(uint64_t& value, int bytes);
    template <typename T>
    int readAs(T& value);
    int writeLittleEndian(uint64_t value, int bytes);

    bool utf8_ = false;
};

}  // namespace mosaro
