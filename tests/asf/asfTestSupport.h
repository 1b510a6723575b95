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
    B& u8(uint64_t v) { return le(v, 1); }
    B& u16(uint64_t v) { return le(v, 2); }
    B& u32(uint64_t v) { return le(v, 4); }
    B& u64(uint64_t v) { return le(v, 8); }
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
        for (char c : ascii) u16(static_cast<uint8_t>(c));
        return *this;
    }
    // Text with its terminator.
    B& wideZ(const std::string& ascii) { return wide(ascii).u16(0); }
    size_t size() const { return bytes.size(); }
    operator Bytes() const { return bytes; }

    Bytes bytes;

private:
    B& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// An object: GUID, size 24 + content, content.
inline Bytes object(const TGUID& guid, const Bytes& content) {
    return B().guid(guid).u64(24 + content.size()).raw(content);
}

inline std::unique_ptr<TJQMemoryStream> streamOf(const Bytes& bytes) {
    auto s = std::make_unique<TJQMemoryStream>();
    if (!bytes.empty()) s->write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->rewind();
    return s;
}

inline Bytes bytesOf(TJQMemoryStream& s) { return Bytes(s.memory(), s.memory() + s.size()); }

inline std::string fixturePath(const std::string& name) { return std::string(MOSARO_TEST_DIR) + "/fixtures/" + name; }

inline Bytes readFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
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
