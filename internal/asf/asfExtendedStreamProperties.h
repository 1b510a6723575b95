#pragma once
// The Extended Stream Properties object of the header extension, with its
// stream names, payload extension systems and optional embedded Stream
// Properties object.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "asfObject.h"

namespace mosaro {

class TStreamPropertiesObject;

class TPayloadExtensionSystem {
public:
    explicit TPayloadExtensionSystem(TJQBaseStream& s, int64_t end);

    void writeTo(TJQBaseStream& s) const;
    int64_t size() const { return 22 + static_cast<int64_t>(info_.size()); }
    std::string describe() const;

    const TGUID& id() const { return id_; }
    uint16_t dataSize() const { return dataSize_; }
    const std::vector<uint8_t>& info() const { return info_; }

private:
    TGUID id_;
    uint16_t dataSize_ = 0;
    std::vector<uint8_t> info_;
};

class TExtendedStreamPropertiesObject : public TContainerObject {
public:
    static constexpr TGUID kClassGuid = asfguid::ExtendedStreamProperties;
    TExtendedStreamPropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "TExtendedStreamPropertiesObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override;
    TGUID classGuid() const override { return kClassGuid; }
    // Raises "something wrong with size calculation", before writing
    // anything, when the object would not write its declared size.
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return false; }

    uint64_t startTime() const { return startTime_; }
    uint64_t endTime() const { return endTime_; }
    uint32_t dataBitrate() const { return dataBitrate_; }
    uint32_t bufferSize() const { return bufferSize_; }
    uint32_t initialBufferFullness() const { return initialBufferFullness_; }
    uint32_t alternateDataBitrate() const { return altDataBitrate_; }
    uint32_t alternateBufferSize() const { return altBufferSize_; }
    uint32_t alternateInitialBufferFullness() const { return altInitialBufferFullness_; }
    uint32_t maximumObjectSize() const { return maxObjectSize_; }
    uint32_t flags() const { return flags_; }
    uint16_t streamNumber() const { return streamNumber_; }
    uint16_t streamLanguageIdIndex() const { return languageIdIndex_; }
    uint64_t averageTimePerFrame() const { return avgTimePerFrame_; }
    // As read.
    uint16_t streamNameCount() const { return nameCount_; }
    uint16_t payloadExtensionSystemCount() const { return systemCount_; }

    // Language ID index and name, in the order first seen; a repeated index
    // replaces the earlier name in its place.
    const std::vector<std::pair<uint16_t, std::u16string>>& streamNames() const { return names_; }
    const std::vector<TPayloadExtensionSystem>& payloadExtensionSystems() const { return systems_; }
    // The embedded object, or null.
    TStreamPropertiesObject* streamProperties() const;

private:
    void putName(uint16_t languageIdIndex, std::u16string name);

    uint64_t startTime_ = 0;
    uint64_t endTime_ = 0;
    uint32_t dataBitrate_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t initialBufferFullness_ = 0;
    uint32_t altDataBitrate_ = 0;
    uint32_t altBufferSize_ = 0;
    uint32_t altInitialBufferFullness_ = 0;
    uint32_t maxObjectSize_ = 0;
    uint32_t flags_ = 0;
    uint16_t streamNumber_ = 0;
    uint16_t languageIdIndex_ = 0;
    uint64_t avgTimePerFrame_ = 0;
    uint16_t nameCount_ = 0;
    uint16_t systemCount_ = 0;
    std::vector<std::pair<uint16_t, std::u16string>> names_;
    std::unordered_map<uint16_t, size_t> nameIndex_;
    std::vector<TPayloadExtensionSystem> systems_;
};

}  // namespace mosaro
