/*
 * Reads the headerless format data of a stream, its class chosen by stream type GUID, and writes
 * it back. The shared constructor records the start position and the given length; the derived one
 * reads its fields in stream order and ends with checkSize, so fields and length must agree to the
 * byte. Because of that, writeTo puts out exactly as many bytes as totalSize() reports.
 */
#include "asfMediaTypes.h"

#include "asfIo.h"
#include "exceptions.h"
#include "hexDump.h"
#include "jqFormat.h"

namespace mosaro {

std::unique_ptr<TStreamSpecificObject> TStreamSpecificObject::Create(TJQBaseStream&) {
    throw Exception("Need to pass a length to stream specific object constructor");
}

// TBaseObject(s) takes the current position as offset_, with no object header to step back over,
// so declaredEnd() is start plus length: 78 and 28 give 106.
TStreamSpecificObject::TStreamSpecificObject(TJQBaseStream& s, int64_t length) : TBaseObject(s) {
    declaredSize_ = length;
}

// Shows no GUID, unlike the header objects' version.
std::string TStreamSpecificObject::describe() const {
    return jqFormat("%s \r\n%d bytes (%d inrinsic) @ offset 0x%0.4X (%d)", className(), totalSize(), intrinsicSize(),
                    offset_, offset_);
}

std::unique_ptr<TStreamSpecificObject> createStreamSpecificObject(const TGUID& streamType, TJQBaseStream& s,
                                                                  int64_t length) {
    if (streamType == TAudioMediaTypeObject::kClassGuid) return std::make_unique<TAudioMediaTypeObject>(s, length);
    if (streamType == TVideoMediaTypeObject::kClassGuid) return std::make_unique<TVideoMediaTypeObject>(s, length);
    if (streamType == TJFIFMediaTypeObject::kClassGuid) return std::make_unique<TJFIFMediaTypeObject>(s, length);
    if (streamType == TCommandMediaTypeObject::kClassGuid) return std::make_unique<TCommandMediaTypeObject>(s, length);
    // An unlisted GUID is no error: the bytes are kept and can be written back unchanged.
    return std::make_unique<TUnknownMediaTypeObject>(s, length);
}

TAudioMediaTypeObject::TAudioMediaTypeObject(TJQBaseStream& s, int64_t length) : TStreamSpecificObject(s, length) {
    codecId_ = asfReadWord(s);
    channels_ = asfReadWord(s);
    samplesPerSec_ = asfReadDWord(s);
    avgBytesPerSec_ = asfReadDWord(s);
    blockAlign_ = asfReadWord(s);
    bitsPerSample_ = asfReadWord(s);
    uint16_t dataSize = asfReadWord(s);
    // The fixed part takes 18 bytes, so a length of 28 leaves 10 for codec data: a dataSize of 11
    // raises here, one of 9 in checkSize. A length under 18 raises here too, even with dataSize 0.
    codecData_ = asfReadBytes(s, dataSize, declaredEnd());
    checkSize(s);
}

std::string TAudioMediaTypeObject::describeFields() const {
    return jqFormat(
        "Codec ID / Format Tag [16] :       %u\r\n"
        "Number of Channels [16] :          %u\r\n"
        "Samples per sec [32] :             %u\r\n"
        "Avg bytes/sec [32] :               %u\r\n"
        "Block Alignment [16] :             %u\r\n"
        "Bits Per Sample [16] :             %u\r\n"
        "Codec-Specific data [%u] : \r\n%s",
        codecId_, channels_, samplesPerSec_, avgBytesPerSec_, blockAlign_, bitsPerSample_, codecData_.size(),
        hexDump(codecData_));
}

void TAudioMediaTypeObject::writeTo(TJQBaseStream& s) const {
    asfWriteWord(s, codecId_);
    asfWriteWord(s, channels_);
    asfWriteDWord(s, samplesPerSec_);
    asfWriteDWord(s, avgBytesPerSec_);
    asfWriteWord(s, blockAlign_);
    asfWriteWord(s, bitsPerSample_);
    // The size fits, as codecData_ was read with a 16-bit count.
    asfWriteWord(s, static_cast<uint16_t>(codecData_.size()));
    asfWriteBytes(s, codecData_);
}

TVideoMediaTypeObject::TVideoMediaTypeObject(TJQBaseStream& s, int64_t length) : TStreamSpecificObject(s, length) {
    width_ = asfReadDWord(s);
    height_ = asfReadDWord(s);
    reservedFlags_ = asfReadByte(s);
    uint16_t dataSize = asfReadWord(s);
    // The fixed part is 11 bytes, so a length of 51 needs a dataSize of exactly 40.
    formatData_ = asfReadBytes(s, dataSize, declaredEnd());
    checkSize(s);
}

std::string TVideoMediaTypeObject::describeFields() const {
    return jqFormat(
        "Encoded Image Width [32] :          %u\r\n"
        "Encoded Image Height [32] :         %u\r\n"
        "Reserved Flags [8] :                %u\r\n"
        "Format Data Size [16] :             %u\r\n"
        "Format Data : \r\n%s",
        width_, height_, reservedFlags_, formatData_.size(), hexDump(formatData_));
}

void TVideoMediaTypeObject::writeTo(TJQBaseStream& s) const {
    asfWriteDWord(s, width_);
    asfWriteDWord(s, height_);
    s.writeByte(reservedFlags_);
    asfWriteWord(s, static_cast<uint16_t>(formatData_.size()));
    asfWriteBytes(s, formatData_);
}

TJFIFMediaTypeObject::TJFIFMediaTypeObject(TJQBaseStream& s, int64_t length) : TStreamSpecificObject(s, length) {
    width_ = asfReadDWord(s);
    height_ = asfReadDWord(s);
    reserved_ = asfReadDWord(s);
    // Three double words were read, so a length other than 12 raises.
    checkSize(s);
}

void TJFIFMediaTypeObject::writeTo(TJQBaseStream& s) const {
    asfWriteDWord(s, width_);
    asfWriteDWord(s, height_);
    asfWriteDWord(s, reserved_);
}

TCommandMediaTypeObject::TCommandMediaTypeObject(TJQBaseStream& s, int64_t length) : TStreamSpecificObject(s, length) {
    // No fields are read, so a length other than 0 raises.
    checkSize(s);
}

TUnknownMediaTypeObject::TUnknownMediaTypeObject(TJQBaseStream& s, int64_t length) : TStreamSpecificObject(s, length) {
    // A length below zero or beyond the stream's end raises before memory is taken; zero gives an
    // empty raw_.
    raw_ = asfReadBytes(s, length, declaredEnd());
    checkSize(s);
}

void TUnknownMediaTypeObject::writeTo(TJQBaseStream& s) const { asfWriteBytes(s, raw_); }

}  // namespace mosaro
