/*
 * Parses a stream's properties, prints them and writes them back in the same field order. The
 * type-specific block is handed to an object chosen by the stream type GUID, which becomes a child
 * and later prints and writes itself. Key frames appear only in the printed text; they are not
 * part of the stored object.
 */
#include "asfStreamProperties.h"

#include "asfIo.h"
#include "hexDump.h"
#include "jqFormat.h"
#include "textUtils.h"

namespace mosaro {

TStreamPropertiesObject::TStreamPropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TContainerObject(s, header) {
    streamType_ = asfReadGuid(s);
    errorCorrectionType_ = asfReadGuid(s);
    timeOffset_ = asfReadQWord(s);
    uint32_t typeSpecificLength = asfReadDWord(s);
    uint32_t errorCorrectionLength = asfReadDWord(s);
    uint16_t flags = asfReadWord(s);
    // The word packs three fields. 0x8085 gives stream number 5, reserved flags 1 and encrypted
    // true.
    streamNumber_ = flags & 0x7F;
    reservedFlags_ = (flags >> 7) & 0xFF;
    encrypted_ = flags & 0x8000;
    reserved_ = asfReadDWord(s);
    // The type-specific length has to fit inside this object before the factory reads from it.
    asfRequire(s, typeSpecificLength, declaredEnd());
    auto media = createStreamSpecificObject(streamType_, s, typeSpecificLength);
    // The plain pointer is taken before the move, which leaves media empty; the child list then
    // owns the object.
    mediaObject_ = media.get();
    addChild(std::move(media));
    errorCorrectionData_ = asfReadBytes(s, errorCorrectionLength, declaredEnd());
    checkSize(s);
}

std::string TStreamPropertiesObject::describeFields() const {
    std::string iframes;
    for (const auto& k : keyFrames_) iframes += jqFormat("%u ", k.presentationTime);
    return jqFormat(
        "Stream Type [128] :           %s\r\n"
        "                              %s\r\n"
        "Error CorrectionType [128] :  %s\r\n"
        "Time Offset [64] :            %u\r\n"
        "TypeSpecificDataLen [32] :    %u\r\n"
        "ErrorCorrectionDataLen [32] : %u\r\n"
        "Stream Number [7] :           %u\r\n"
        "ReservedFlags [8] :           %u\r\n"
        "Encrypted Content [1] :       %s\r\n"
        "Reserved [32] :               %u\r\n"
        "Type Specific Data [var] : \r\n%s"
        "Error Correction Data: [var] : \r\n%s\r\n"
        "Iframes [calc] : %s",
        asfGuidText(streamType_), mediaObject_->className(), asfGuidText(errorCorrectionType_), timeOffset_,
        mediaObject_->intrinsicSize(), errorCorrectionData_.size(), streamNumber_, reservedFlags_,
        boolToText(encrypted_), reserved_, mediaObject_->describeFields(), hexDump(errorCorrectionData_), iframes);
}

void TStreamPropertiesObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(streamType_);
    s.writeGuid(errorCorrectionType_);
    asfWriteQWord(s, timeOffset_);
    // Both lengths come from the data held now, not from the values once read, so they match the
    // bytes written below.
    asfWriteDWord(s, static_cast<uint32_t>(mediaObject_->totalSize()));
    asfWriteDWord(s, static_cast<uint32_t>(errorCorrectionData_.size()));
    // Reverses the split in the constructor: 5 + 128 * 1 + 0x8000 is 0x8085 again.
    asfWriteWord(s, static_cast<uint16_t>(streamNumber_ + 128 * reservedFlags_ + (encrypted_ ? 0x8000 : 0)));
    asfWriteDWord(s, reserved_);
    mediaObject_->writeTo(s);
    asfWriteBytes(s, errorCorrectionData_);
}

}  // namespace mosaro
