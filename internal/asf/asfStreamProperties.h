/*
 * Holds the parsed fields of a stream next to key frame data that arrives later. The constructor
 * fills the fields and the media object, while the key frame list starts empty and is changed
 * through the non-const accessor. The simple index builder then reads it through the const one.
 */
#pragma once
// The Stream Properties object: one stream's type, its type-specific data,
// and the key frames the data scan finds for it.
#include <cstdint>
#include <vector>

#include "asfKeyFrame.h"
#include "asfMediaTypes.h"
#include "asfObject.h"

namespace mosaro {

class TStreamPropertiesObject : public TContainerObject {
public:
    static constexpr TGUID kClassGuid = asfguid::StreamProperties;
    TStreamPropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "TStreamPropertiesObject"; }
    std::string describeFields() const override;
    // 24 bytes of object header plus 54 of fixed fields make 78. The type-specific data is left
    // out because it belongs to the child object. With 8 bytes of error correction data the result
    // is 86.
    int64_t intrinsicSize() const override { return 78 + static_cast<int64_t>(errorCorrectionData_.size()); }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return true; }
    bool isSingleInstance() const override { return false; }

    const TGUID& streamType() const { return streamType_; }
    const TGUID& errorCorrectionType() const { return errorCorrectionType_; }
    uint64_t timeOffset() const { return timeOffset_; }
    uint8_t streamNumber() const { return streamNumber_; }
    uint8_t reservedFlags() const { return reservedFlags_; }
    bool encrypted() const { return encrypted_; }
    uint32_t reserved() const { return reserved_; }
    const std::vector<uint8_t>& errorCorrectionData() const { return errorCorrectionData_; }
    // The reference is valid only as long as this object keeps its first child.
    TStreamSpecificObject& mediaObject() const { return *mediaObject_; }

    // Filled by the data scan, in packet order.
    std::vector<TKeyFrame>& keyFrames() { return keyFrames_; }
    const std::vector<TKeyFrame>& keyFrames() const { return keyFrames_; }

private:
    TGUID streamType_;
    TGUID errorCorrectionType_;
    uint64_t timeOffset_ = 0;
    uint8_t streamNumber_ = 0;
    uint8_t reservedFlags_ = 0;
    bool encrypted_ = false;
    uint32_t reserved_ = 0;
    std::vector<uint8_t> errorCorrectionData_;
    // Not owned here: the child list deletes it, so that child must not be removed or replaced on
    // its own.
    TStreamSpecificObject* mediaObject_ = nullptr;  // the first child
    std::vector<TKeyFrame> keyFrames_;
};

}  // namespace mosaro
