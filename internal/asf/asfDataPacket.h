#pragma once
// One fixed-size data packet: optional error correction data, the packet's
// length types and fields, and its payloads. Payload data is skipped.
#include <cstdint>
#include <memory>
#include <vector>

#include "asfObject.h"

namespace mosaro {

class TPayload;

class TErrorCorrectionObject : public TBaseObject {
public:
    // Reads what follows the error correction flags byte of a packet.
    static std::unique_ptr<TErrorCorrectionObject> CreateFromFlags(uint8_t flags, TJQBaseStream& s);
    ~TErrorCorrectionObject() override;

    const char* className() const override { return "TErrorCorrectionObject"; }
    std::string describeFields() const override;
    // The flags byte and everything read after it.
    int64_t intrinsicSize() const override { return 1 + 2 + static_cast<int64_t>(data_.size()); }
    int64_t totalSize() const override { return intrinsicSize(); }

    uint8_t dataLength() const { return dataLength_; }
    bool opaqueData() const { return opaque_; }
    uint8_t type() const { return type_; }
    uint8_t number() const { return number_; }
    uint8_t cycle() const { return cycle_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    explicit TErrorCorrectionObject(TJQBaseStream& s) : TBaseObject(s) {}
    uint8_t dataLength_ = 0;
    bool opaque_ = false;
    uint8_t type_ = 0;
    uint8_t number_ = 0;
    uint8_t cycle_ = 0;
    std::vector<uint8_t> data_;
};

class TAsfDataPacket : public TBaseObject {
public:
    // Parses the packet at the position; raw keeps its bytes after the
    // packet header instead of parsing payloads.
    TAsfDataPacket(TJQBaseStream& s, bool raw, uint32_t packetSize);
    ~TAsfDataPacket() override;

    const char* className() const override { return "TAsfDataPacket"; }
    std::string describe() const override;
    std::string describeFields() const override;
    int64_t intrinsicSize() const override;
    // Always the packet size. Sizing first sets the padding (and, when
    // needed, its length type) so that the packet fills its size.
    int64_t totalSize() const override;

    uint32_t packetSize() const { return packetSize_; }
    const TErrorCorrectionObject* errorCorrection() const { return errorCorrection_.get(); }
    bool multiplePayloads() const { return multiple_; }
    int sequenceType() const { return sequenceType_; }
    int paddingLengthType() const { return paddingLengthType_; }
    int packetLengthType() const { return packetLengthType_; }
    int replicatedDataLengthType() const { return replicatedDataLengthType_; }
    int offsetIntoMediaObjectLengthType() const { return offsetLengthType_; }
    int mediaObjectNumberLengthType() const { return mediaObjectNumberLengthType_; }
    int streamNumberLengthType() const { return streamNumberLengthType_; }
    uint32_t packetLength() const { return packetLength_; }
    uint32_t sequence() const { return sequence_; }
    int64_t paddingLength() const { return paddingLength_; }
    uint32_t sendTime() const { return sendTime_; }
    uint16_t duration() const { return duration_; }
    int payloadCount() const { return payloadCount_; }
    int payloadLengthType() const { return payloadLengthType_; }
    const std::vector<std::unique_ptr<TPayload>>& payloads() const { return payloads_; }
    const std::vector<uint8_t>& rawData() const { return raw_; }

    // Where the packet ends in the stream.
    int64_t packetEnd() const { return offset_ + packetSize_; }

private:
    uint32_t packetSize_;
    std::unique_ptr<TErrorCorrectionObject> errorCorrection_;
    bool multiple_ = false;
    int sequenceType_ = 0;
    mutable int paddingLengthType_ = 0;
    int packetLengthType_ = 0;
    int replicatedDataLengthType_ = 0;
    int offsetLengthType_ = 0;
    int mediaObjectNumberLengthType_ = 0;
    int streamNumberLengthType_ = 0;
    uint32_t packetLength_ = 0;
    uint32_t sequence_ = 0;
    mutable int64_t paddingLength_ = 0;
    uint32_t sendTime_ = 0;
    uint16_t duration_ = 0;
    int payloadCount_ = 0;
    int payloadLengthType_ = 0;
    std::vector<std::unique_ptr<TPayload>> payloads_;
    std::vector<uint8_t> raw_;
    bool hasRaw_ = false;
};

}  // namespace mosaro
