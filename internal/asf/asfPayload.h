#pragma once
// Payloads of a data packet (pieces of media objects) and the sub-payloads of
// a compressed payload. Their data is skipped, never kept.
#include <cstdint>
#include <memory>
#include <vector>

#include "asfObject.h"

namespace mosaro {

class TAsfDataPacket;
class TPayload;

class TSubPayload : public TBaseObject {
public:
    // end bounds the sub-payload (the end of its payload).
    TSubPayload(const TPayload& payload, TJQBaseStream& s, int64_t end);

    const char* className() const override { return "TSubPayload"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return length_ + 1; }
    int64_t totalSize() const override { return length_ + 1; }

    uint8_t length() const { return length_; }
    uint32_t presentationTime() const { return presentationTime_; }

private:
    uint8_t length_ = 0;
    uint32_t presentationTime_ = 0;
};

class TPayload : public TBaseObject {
public:
    // Payloads declaring more than this many bytes are not read.
    static constexpr uint32_t kLongPayload = 100000;
    // A payload reads no more sub-payloads after this many.
    static constexpr size_t kMaxSubPayloads = 10;

    static std::unique_ptr<TPayload> CreateSingle(const TAsfDataPacket& packet, TJQBaseStream& s);
    static std::unique_ptr<TPayload> CreateMultiple(const TAsfDataPacket& packet, TJQBaseStream& s);

    const char* className() const override { return "TPayload"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override;
    // For a compressed payload whose length is still 0, sizing first sets it
    // to the sum of its sub-payloads.
    int64_t totalSize() const override;

    uint8_t streamNumber() const { return streamNumber_; }
    bool isKeyFrame() const { return keyFrame_; }
    bool compressed() const { return compressed_; }
    uint32_t mediaObjectNumber() const { return mediaObjectNumber_; }
    uint32_t offsetIntoMediaObject() const { return offsetIntoMediaObject_; }
    uint32_t replicatedDataLength() const { return replicatedDataLength_; }
    uint32_t mediaObjectSize() const { return mediaObjectSize_; }
    // Milliseconds; for a compressed payload the first sub-payload's time.
    uint32_t presentationTime() const { return presentationTime_; }
    uint8_t presentationTimeDelta() const { return presentationTimeDelta_; }
    int64_t payloadLength() const { return payloadLength_; }
    const std::vector<uint8_t>& extraReplicatedData() const { return extraReplicatedData_; }
    const std::vector<std::unique_ptr<TSubPayload>>& subPayloads() const { return subPayloads_; }
    // Declared more than kLongPayload bytes: its data was not read.
    bool isLongPayload() const { return longPayload_; }

private:
    // Reads the payload header.
    TPayload(const TAsfDataPacket& packet, TJQBaseStream& s);
    void readSubPayloads(TJQBaseStream& s, int64_t end, bool limited);

    int mediaObjectNumberLengthType_ = 0;
    int offsetLengthType_ = 0;
    int replicatedDataLengthType_ = 0;
    int payloadLengthType_ = 0;
    bool hasPayloadLength_ = false;

    uint8_t streamNumber_ = 0;
    bool keyFrame_ = false;
    bool compressed_ = false;
    uint32_t mediaObjectNumber_ = 0;
    uint32_t offsetIntoMediaObject_ = 0;
    uint32_t replicatedDataLength_ = 0;
    uint32_t mediaObjectSize_ = 0;
    uint32_t presentationTime_ = 0;
    uint8_t presentationTimeDelta_ = 0;
    mutable int64_t payloadLength_ = 0;
    std::vector<uint8_t> extraReplicatedData_;
    std::vector<std::unique_ptr<TSubPayload>> subPayloads_;
    bool longPayload_ = false;
};

}  // namespace mosaro
