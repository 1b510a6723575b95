#include "asfDataPacket.h"

#include "asfException.h"
#include "asfIo.h"
#include "asfPayload.h"
#include "hexDump.h"
#include "jqFormat.h"
#include "textUtils.h"

namespace mosaro {

// ---- Error correction data of a packet

std::unique_ptr<TErrorCorrectionObject> TErrorCorrectionObject::CreateFromFlags(uint8_t flags, TJQBaseStream& s) {
    std::unique_ptr<TErrorCorrectionObject> ec(new TErrorCorrectionObject(s));
    ec->dataLength_ = flags & 0x0F;
    ec->opaque_ = flags & 0x10;
    uint8_t typeAndNumber = asfReadByte(s);
    ec->type_ = typeAndNumber & 0x0F;
    ec->number_ = typeAndNumber >> 4;
    ec->cycle_ = asfReadByte(s);
    if (ec->dataLength_ > 2) ec->data_ = asfReadBytes(s, ec->dataLength_ - 2, kNoAsfEnd);
    return ec;
}

TErrorCorrectionObject::~TErrorCorrectionObject() = default;

std::string TErrorCorrectionObject::describeFields() const {
    return jqFormat(
               "Error Correction Data Length [4] : %u\r\n"
               "Error Correction Type [4] :        %u\r\n"
               "Error Correction Number [4] :      %u\r\n"
               "Error Correction Cycle [8] :       %u\r\n"
               "Error Correction Data:\r\n",
               dataLength_, type_, number_, cycle_) +
           hexDumpRange(data_, 0, data_.size());
}

// ---- Packet

TAsfDataPacket::TAsfDataPacket(TJQBaseStream& s, bool raw, uint32_t packetSize)
    : TBaseObject(s), packetSize_(packetSize) {
    declaredSize_ = packetSize;
    uint8_t first = asfReadByte(s);
    uint8_t lengthTypeFlags = first;
    if (first & 0x80) {
        errorCorrection_ = TErrorCorrectionObject::CreateFromFlags(first, s);
        if (errorCorrection_->opaqueData()) {
            // Nothing of the packet can be parsed.
            asfSkip(s, packetEnd() - s.position(), packetEnd());
            return;
        }
        lengthTypeFlags = asfReadByte(s);
    }
    multiple_ = lengthTypeFlags & 0x01;
    sequenceType_ = (lengthTypeFlags >> 1) & 3;
    paddingLengthType_ = (lengthTypeFlags >> 3) & 3;
    packetLengthType_ = (lengthTypeFlags >> 5) & 3;

    uint8_t propertyFlags = asfReadByte(s);
    replicatedDataLengthType_ = propertyFlags & 3;
    offsetLengthType_ = (propertyFlags >> 2) & 3;
    mediaObjectNumberLengthType_ = (propertyFlags >> 4) & 3;
    streamNumberLengthType_ = (propertyFlags >> 6) & 3;

    packetLength_ = asfReadByLengthType(s, packetLengthType_);
    sequence_ = asfReadByLengthType(s, sequenceType_);
    paddingLength_ = asfReadByLengthType(s, paddingLengthType_);
    sendTime_ = asfReadDWord(s);
    duration_ = asfReadWord(s);
    if (s.position() > packetEnd())
        throw ASFFormatException("Packet at %d is smaller than its header: %d bytes", offset_, packetSize_);

    if (raw) {
        hasRaw_ = true;
        raw_ = asfReadBytes(s, packetEnd() - s.position(), packetEnd());
        return;
    }
    if (multiple_) {
        uint8_t payloadFlags = asfReadByte(s);
        payloadCount_ = payloadFlags & 0x3F;
        payloadLengthType_ = payloadFlags >> 6;
        for (int i = 0; i < payloadCount_; ++i) {
            payloads_.push_back(TPayload::CreateMultiple(*this, s));
            if (payloads_.back()->isLongPayload()) {
                // The payload's data was not read; the packet's size says
                // where the next one starts.
                asfSkip(s, packetEnd() - s.position(), packetEnd());
                return;
            }
        }
    } else {
        payloadCount_ = 1;
        payloads_.push_back(TPayload::CreateSingle(*this, s));
    }
    if (paddingLength_ == 0 && s.position() < packetEnd()) asfSkip(s, packetEnd() - s.position(), packetEnd());
    asfSkip(s, paddingLength_, packetEnd());
    checkSize(s);
}

TAsfDataPacket::~TAsfDataPacket() = default;

int64_t TAsfDataPacket::intrinsicSize() const {
    return asfLengthTypeBytes(packetLengthType_) + asfLengthTypeBytes(sequenceType_) +
           asfLengthTypeBytes(paddingLengthType_) + 8 + (errorCorrection_ ? errorCorrection_->totalSize() : 0);
}

int64_t TAsfDataPacket::totalSize() const {
    if (!hasRaw_) {
        int64_t payloadsSize = 0;
        for (const auto& p : payloads_) payloadsSize += p->totalSize();
        paddingLength_ = int64_t(packetSize_) - (intrinsicSize() + payloadsSize);
        // The payload flags byte.
        if (multiple_) paddingLength_ -= 1;
        if (paddingLengthType_ == 0 && paddingLength_ != 0) {
            if (paddingLength_ > 255) {
                paddingLengthType_ = 2;
                paddingLength_ -= 2;
            } else {
                paddingLengthType_ = 1;
                paddingLength_ -= 1;
            }
        }
        if (paddingLengthType_ == 1 && paddingLength_ >= 256) {
            paddingLengthType_ = 2;
            paddingLength_ -= 1;
        }
    }
    return packetSize_;
}

std::string TAsfDataPacket::describe() const {
    // Sizing may widen the padding length field, so it comes before the
    // intrinsic size is taken.
    int64_t total = totalSize();
    return jqFormat("%s \r\n%u bytes (%u inrinsic) @ offset 0x%0.4X (%u):\r\n", className(), total, intrinsicSize(),
                    offset_, offset_) +
           hexDump(raw_);
}

std::string TAsfDataPacket::describeFields() const {
    return jqFormat(
        "Multiple Payloads Present [1] : %s\r\n"
        "Error Correction Present [1] :  %s\r\n"
        "Packet Length [%s] :            %u\r\n"
        "Sequence  [%s] :                %u\r\n"
        "Padding Length [%s] :           %u\r\n"
        "Send Time [32] :                %u\r\n"
        "Duration [16] :                 %u\r\n"
        "Repl. Data Length Type [2] :    %u (should be 1)\r\n"
        "Off Into M Obj Len Type [2] :   %u (should be 3, pres time if compressed)\r\n"
        "Media Obj Number Len Type [2] : %u (should be 1)\r\n"
        "Stream Number Length Type [2] : %u (should be 1)\r\n",
        boolToText(multiple_), boolToText(errorCorrection_ != nullptr), asfLengthTypeText(packetLengthType_),
        packetLength_, asfLengthTypeText(sequenceType_), sequence_, asfLengthTypeText(paddingLengthType_),
        static_cast<uint32_t>(paddingLength_), sendTime_, duration_, replicatedDataLengthType_, offsetLengthType_,
        mediaObjectNumberLengthType_, streamNumberLengthType_);
}

}  // namespace mosaro
