/*
 * Holds the shared mechanics of reading, checking and writing ASF objects. readAsfObjectHeader
 * takes the GUID and size, a constructor then reads the content, and checkSize compares the
 * stream's position with the declared end. For writing, the base puts out the GUID and the current
 * totalSize(), and descendants add their content after it.
 */
#include "asfObject.h"

#include "asfException.h"
#include "asfIo.h"
#include "jqFormat.h"

namespace mosaro {

std::string TBaseObject::describe() const {
    return jqFormat("%s \r\n%d bytes (%d inrinsic) @ offset 0x%0.4X (%d):\r\n", className(), totalSize(),
                    intrinsicSize(), offset_, offset_);
}

void TBaseObject::checkSize(TJQBaseStream& s) const {
    int64_t pos = s.position();
    if (pos != declaredEnd())
        throw ASFFormatException(
            "Object %s did not match its declared size. Position after reading it is %d, should be %d", className(),
            pos, declaredEnd());
}

TBaseHeaderObject::TBaseHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TBaseObject(s), depth_(header.depth) {
    // The stream already stands past the 24-byte header, so the start lies that far back: position
    // 124 and size 104 give offset 100 and declaredEnd() 204.
    offset_ -= kAsfObjectHeaderSize;
    declaredSize_ = header.size;
}

std::string TBaseHeaderObject::describe() const {
    return jqFormat("%s %s\r\n%d bytes (%d inrinsic) @ offset 0x%0.4X (%d):\r\n", className(), asfGuidText(classGuid()),
                    totalSize(), intrinsicSize(), offset_, offset_);
}

void TBaseHeaderObject::writeTo(TJQBaseStream& s) {
    s.writeGuid(writtenGuid());
    // A virtual call: a container gives its fixed part plus its children, not the size it was read
    // with.
    asfWriteQWord(s, static_cast<uint64_t>(totalSize()));
}

int64_t TContainerObject::childrenSize() const {
    int64_t sum = 0;
    for (const auto& c : children_) sum += c->totalSize();
    return sum;
}

TUnknownHeaderObject::TUnknownHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TSimpleHeaderObject(s, header), ownGuid_(header.guid) {
    // A header from readAsfObjectHeader has a size of 24 or more, so the count is not negative; 24
    // gives an empty raw_.
    raw_ = asfReadBytes(s, declaredSize_ - kAsfObjectHeaderSize, declaredEnd());
    checkSize(s);
}

std::string TUnknownHeaderObject::describeFields() const { return "Unknown Header\r\nGuid: " + asfGuidText(ownGuid_); }

void TUnknownHeaderObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    asfWriteBytes(s, raw_);
}

AsfObjectHeader readAsfObjectHeader(TJQBaseStream& s) {
    uint8_t buf[kAsfObjectHeaderSize];
    if (s.read(buf, kAsfObjectHeaderSize) < kAsfObjectHeaderSize)
        throw ASFFormatException("Unexpected EOF reading GUID");
    AsfObjectHeader h;
    h.guid.data1 = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    h.guid.data2 = uint16_t(buf[4] | buf[5] << 8);
    h.guid.data3 = uint16_t(buf[6] | buf[7] << 8);
    for (int i = 0; i < 8; ++i) h.guid.data4[i] = buf[8 + i];
    uint64_t size = 0;
    for (int i = 23; i >= 16; --i) size = (size << 8) | buf[i];
    // Compared while unsigned: a size with the top bit set raises here instead of turning negative
    // in the cast.
    if (size < uint64_t(kAsfObjectHeaderSize) || size > uint64_t(kMaxAsfObjectSize))
        throw ASFFormatException("Invalid object size %d at %d", size, s.position());
    h.size = static_cast<int64_t>(size);
    // depth is still 0 here, as the stream does not hold it.
    return h;
}

}  // namespace mosaro
