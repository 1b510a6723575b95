/*
 * Parses the top header, File Properties and Header Extension, prints their fields and writes them
 * back. A constructor runs once the object header has been consumed: it reads the fixed fields in
 * stream order, the containers then build their children through createAsfObject, and checkSize
 * demands that the stream stands exactly at the declared end. On writing, the containers' sizes
 * and counts are worked out again from the children held.
 */
#include "asfHeaderObjects.h"

#include "asfException.h"
#include "asfFactory.h"
#include "asfIo.h"
#include "jqFormat.h"
#include "textUtils.h"

namespace mosaro {

THeaderObject::THeaderObject(TJQBaseStream& s, const AsfObjectHeader& header) : TContainerObject(s, header) {
    count_ = asfReadDWord(s);
    reserved1_ = asfReadByte(s);
    reserved2_ = asfReadByte(s);
    // The loop runs by the stored count, not by the space left, so the position is checked after
    // each child: a count too high for the declared size raises once a child ends past it. A count
    // too low leaves bytes unread and fails in checkSize.
    for (uint32_t i = 0; i < count_; ++i) {
        addChild(createAsfObject(s, childContext()));
        if (s.position() > declaredEnd())
            throw ASFFormatException("Subobjects seem to be bigger than declared size of container");
    }
    checkSize(s);
}

std::string THeaderObject::describeFields() const {
    return jqFormat(
        "  numberOfHeaderObjects [32] : %u\r\n  reserved1 [8] :              %u\r\n"
        "  reserved2 [8] :              %u  (should be 2)",
        count_, reserved1_, reserved2_);
}

void THeaderObject::writeTo(TJQBaseStream& s) {
    // Puts out totalSize(), here 30 plus the children's sizes, so a child must write exactly its
    // own totalSize() bytes.
    TBaseHeaderObject::writeTo(s);
    asfWriteDWord(s, static_cast<uint32_t>(children_.size()));
    s.writeByte(reserved1_);
    s.writeByte(reserved2_);
    // The cast is unchecked: children must descend from TBaseHeaderObject.
    for (auto& c : children_) static_cast<TBaseHeaderObject&>(*c).writeTo(s);
}

TFilePropertiesObject::TFilePropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TSimpleHeaderObject(s, header) {
    fileId_ = asfReadGuid(s);
    fileSize_ = static_cast<int64_t>(asfReadQWord(s));
    creationDate_ = static_cast<int64_t>(asfReadQWord(s));
    dataPacketsCount_ = static_cast<int64_t>(asfReadQWord(s));
    playDuration_ = static_cast<int64_t>(asfReadQWord(s));
    sendDuration_ = static_cast<int64_t>(asfReadQWord(s));
    preroll_ = static_cast<int64_t>(asfReadQWord(s));
    // Bits 0 and 1 become the two bools and the other 30 stay in place: 11 gives broadcast,
    // seekable and reservedFlags_ 8, which writeTo joins to 11 again.
    uint32_t flags = asfReadDWord(s);
    broadcast_ = flags & 1;
    seekable_ = flags & 2;
    reservedFlags_ = flags & ~3u;
    minPacketSize_ = asfReadDWord(s);
    maxPacketSize_ = asfReadDWord(s);
    maxBitrate_ = asfReadDWord(s);
    // The fields take 80 bytes, so with the 24-byte object header a declared size other than 104
    // raises.
    checkSize(s);
}

std::string TFilePropertiesObject::describeFields() const {
    return jqFormat(
        "  FileID [128]  :              %s\r\n"
        "  FileSize [64] :              %d\r\n"
        "  CreationDate [64] :          %d\r\n"
        "  DataPacketsCount [64]:       %d\r\n"
        "  PlayDuration [64] :          %d\r\n"
        "  SendDuration [64] :          %d\r\n"
        "  Preroll [64] :               %d\r\n"
        "  Broadcast [1] :              %s\r\n"
        "  Seekable [1]  :              %s\r\n"
        "  ReservedFlags [30] :         %u\r\n"
        "  MinimumDataPacketSize [32] : %u\r\n"
        "  MaximumDataPacketSize [32] : %u\r\n"
        "  MaximumBitrate [32] :        %u\r\n",
        asfGuidText(fileId_), fileSize_, creationDate_, dataPacketsCount_, playDuration_, sendDuration_, preroll_,
        boolToText(broadcast_), boolToText(seekable_), reservedFlags_, minPacketSize_, maxPacketSize_, maxBitrate_);
}

void TFilePropertiesObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(fileId_);
    s.writeInt64(fileSize_);
    s.writeInt64(creationDate_);
    s.writeInt64(dataPacketsCount_);
    s.writeInt64(playDuration_);
    s.writeInt64(sendDuration_);
    s.writeInt64(preroll_);
    asfWriteDWord(s, reservedFlags_ | (broadcast_ ? 1u : 0u) | (seekable_ ? 2u : 0u));
    asfWriteDWord(s, minPacketSize_);
    asfWriteDWord(s, maxPacketSize_);
    asfWriteDWord(s, maxBitrate_);
}

THeaderExtensionObject::THeaderExtensionObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TContainerObject(s, header) {
    reserved1_ = asfReadGuid(s);
    reserved2_ = asfReadWord(s);
    // Kept for the dump and dataSize(); the children are read up to the object's declared end
    // instead. With a declared size below 46 the loop does not run and checkSize raises.
    dataSize_ = asfReadDWord(s);
    while (s.position() < declaredEnd()) addChild(createAsfObject(s, childContext()));
    checkSize(s);
}

std::string THeaderExtensionObject::describeFields() const {
    return jqFormat("  Reserved1 [128] : %s\r\n  Reserved2 [16]  : %u\r\n  DataSize [32]   : %u",
                    asfGuidText(reserved1_), reserved2_, dataSize_);
}

void THeaderExtensionObject::writeTo(TJQBaseStream& s) {
    // The children's bytes alone. The 32-bit limit is tested before the first write, so a raise
    // leaves the stream untouched.
    int64_t dataSize = totalSize() - intrinsicSize();
    if (dataSize > int64_t(UINT32_MAX))
        throw ASFFormatException("Header extension data of %d bytes is too large to write", dataSize);
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(reserved1_);
    asfWriteWord(s, reserved2_);
    asfWriteDWord(s, static_cast<uint32_t>(dataSize));
    for (auto& c : children_) static_cast<TBaseHeaderObject&>(*c).writeTo(s);
}

}  // namespace mosaro
