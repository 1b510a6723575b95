#pragma once
// The Simple Index object: for every time interval, the packet where the
// latest key frame of a stream starts and how many packets it spans.
#include <cstdint>
#include <memory>

#include "asfObject.h"

namespace mosaro {

class TStreamPropertiesObject;
class TFilePropertiesObject;

class TSimpleIndexEntry : public TBaseObject {
public:
    explicit TSimpleIndexEntry(TJQBaseStream& s);
    static std::unique_ptr<TSimpleIndexEntry> CreateEntry(uint32_t packetNumber, uint16_t packetCount);

    const char* className() const override { return "TSimpleIndexEntry"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return 6; }
    int64_t totalSize() const override { return 6; }
    void writeTo(TJQBaseStream& s) const;

    uint32_t packetNumber() const { return packetNumber_; }
    uint16_t packetCount() const { return packetCount_; }

private:
    TSimpleIndexEntry() = default;
    uint32_t packetNumber_ = 0;
    uint16_t packetCount_ = 0;
};

class TSimpleIndexObject : public TContainerObject {
public:
    static constexpr TGUID kClassGuid = asfguid::SimpleIndex;
    // A built index holds at most this many entries.
    static constexpr int64_t kMaxBuiltEntries = 1 << 22;

    TSimpleIndexObject(TJQBaseStream& s, const AsfObjectHeader& header);
    // An index of the stream's key frames every interval (100-nanosecond
    // units, at least 10000) up to the file's play duration.
    static std::unique_ptr<TSimpleIndexObject> CreateFromKeyFrames(const TStreamPropertiesObject& stream,
                                                                   const TFilePropertiesObject& file,
                                                                   uint64_t interval);

    const char* className() const override { return "TSimpleIndexObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override { return 56; }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return false; }

    const TGUID& fileId() const { return fileId_; }
    uint64_t indexEntryTimeInterval() const { return interval_; }
    uint32_t maximumPacketCount() const { return maxPacketCount_; }
    size_t entryCount() const { return children_.size(); }
    const TSimpleIndexEntry& entry(size_t i) const { return static_cast<const TSimpleIndexEntry&>(*children_[i]); }

private:
    TSimpleIndexObject() = default;
    void addEntry(uint32_t packetNumber, uint16_t packetCount);

    TGUID fileId_;
    uint64_t interval_ = 0;
    uint32_t maxPacketCount_ = 0;
};

}  // namespace mosaro
