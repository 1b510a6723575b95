/*
 * Builds ASF objects as byte vectors and turns them into streams that the readers can parse. The
 * builder appends little-endian fields in call order, and object() puts the GUID and a computed
 * size in front, so the helpers for particular objects stay consistent when their content changes.
 * Tests pass the bytes to streamOf for reading, while written() goes the other way and lets them
 * compare a round trip byte for byte.
 */
#pragma once
// Byte builders for hand-made ASF fixtures and small stream helpers.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asfGuids.h"
#include "memoryStream.h"

namespace mosaro::asftest {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes, built field by field.
class B {
public:
    // The writers take a 64-bit value and keep only the low bytes that fit the field; a larger
    // value is cut without an error.
    B& u8(uint64_t v) { return le(v, 1); }
    B& u16(uint64_t v) { return le(v, 2); }
    B& u32(uint64_t v) { return le(v, 4); }
    B& u64(uint64_t v) { return le(v, 8); }
    // The first three GUID parts are stored little-endian, the last eight bytes in their given
    // order.
    B& guid(const TGUID& g) {
        u32(g.data1).u16(g.data2).u16(g.data3);
        bytes.insert(bytes.end(), g.data4, g.data4 + 8);
        return *this;
    }
    B& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    B& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // UTF-16LE of an ASCII text, without terminator.
    B& wide(const std::string& ascii) {
        // The cast stops a negative char from being sign-extended: byte 0xE9 would otherwise
        // become 0xFFE9 instead of 0x00E9.
        for (char c : ascii) u16(static_cast<uint8_t>(c));
        return *this;
    }
    // Text with its terminator.
    B& wideZ(const std::string& ascii) { return wide(ascii).u16(0); }
    size_t size() const { return bytes.size(); }
    // Implicit on purpose of use: a chain of calls can be passed wherever Bytes is expected, and
    // the receiver gets a copy.
    operator Bytes() const { return bytes; }

    Bytes bytes;

private:
    B& le(uint64_t v, int n) {
        // Lowest byte first: 0x161 written as two bytes gives 61 01. A width above 8 would shift
        // by 64 or more, which is undefined.
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// An object: GUID, size 24 + content, content.
inline Bytes object(const TGUID& guid, const Bytes& content) {
    // The size field counts the whole object, including the 16 GUID bytes and its own 8.
    return B().guid(guid).u64(24 + content.size()).raw(content);
}

// A header object holding the given objects.
inline Bytes headerObject(const std::vector<Bytes>& children) {
    B content;
    // The child count and two fixed bytes come before the children, so an empty header object is
    // 30 bytes long.
    content.u32(children.size()).u8(1).u8(2);
    for (const auto& c : children) content.raw(c);
    return object(asfguid::Header, content);
}

inline Bytes fileProperties(uint32_t flags = 2, uint64_t playDuration = 60000000, uint64_t preroll = 0,
                            uint32_t packetSize = 100, uint64_t packets = 0) {
    // The play duration is in 100-nanosecond units, so the default is 6 s. It is written twice,
    // for play and send duration, and the packet size twice, as minimum and maximum.
    return object(asfguid::FileProperties, B().guid(asfguid::make(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11))
                                               .u64(1000)
                                               .u64(0)
                                               .u64(packets)
                                               .u64(playDuration)
                                               .u64(playDuration)
                                               .u64(preroll)
                                               .u32(flags)
                                               .u32(packetSize)
                                               .u32(packetSize)
                                               .u32(128000));
}

// A Stream Properties object with the given type-specific data.
inline Bytes streamProperties(const TGUID& type, const Bytes& typeSpecific, uint16_t flags,
                              const Bytes& errorCorrection = {}) {
    // Both lengths are derived from the data and stand before it; the reader needs them to tell
    // where the type-specific part ends and the error correction data begins.
    return object(asfguid::StreamProperties, B().guid(type)
                                                 .guid(asfguid::NoErrorCorrection)
                                                 .u64(0)
                                                 .u32(typeSpecific.size())
                                                 .u32(errorCorrection.size())
                                                 .u16(flags)
                                                 .u32(0)
                                                 .raw(typeSpecific)
                                                 .raw(errorCorrection));
}

inline Bytes videoFormat(uint32_t width = 160, uint32_t height = 120) {
    return B().u32(width).u32(height).u8(2).u16(4).u32(0x11223344);
}

inline std::unique_ptr<TJQMemoryStream> streamOf(const Bytes& bytes) {
    auto s = std::make_unique<TJQMemoryStream>();
    // An empty vector may have a null data pointer, so nothing is written in that case.
    if (!bytes.empty()) s->write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end; without the rewind a reader would find no bytes.
    s->rewind();
    return s;
}

inline Bytes bytesOf(TJQMemoryStream& s) { return Bytes(s.memory(), s.memory() + s.size()); }

inline std::string fixturePath(const std::string& name) { return std::string(MOSARO_TEST_DIR) + "/fixtures/" + name; }

inline Bytes readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    // A file that cannot be opened gives an empty vector and no error, so a wrong name shows up
    // only in the caller's checks.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes an object with writeTo into a fresh memory stream and gives the bytes.
template <typename T>
Bytes written(T& object) {
    TJQMemoryStream out;
    object.writeTo(out);
    return bytesOf(out);
}

}  // namespace mosaro::asftest
