/*
 * Models two containers and one flat object whose constructors fill private fields that the
 * accessors give out unchanged. intrinsicSize() is a fixed byte count in the containers, to which
 * totalSize() adds the children, while File Properties reports the size it was declared with.
 * classGuid() returns kClassGuid, which the inherited writtenGuid() passes on as the first thing
 * written.
 */
#pragma once
// The header object, File Properties and Header Extension.
#include <cstdint>

#include "asfObject.h"

namespace mosaro {

// Its children are counted by a stored field, unlike those of the header extension.
class THeaderObject : public TContainerObject {
public:
    static constexpr TGUID kClassGuid = asfguid::Header;
    THeaderObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "THeaderObject"; }
    std::string describeFields() const override;
    // 24 bytes of object header, 4 of count and 2 reserved bytes. Must change along with the fixed
    // fields in writeTo, or the written size is wrong.
    int64_t intrinsicSize() const override { return 30; }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return true; }
    bool isSingleInstance() const override { return true; }

    uint32_t numberOfHeaderObjects() const { return count_; }
    uint8_t reserved1() const { return reserved1_; }
    uint8_t reserved2() const { return reserved2_; }

private:
    uint32_t count_ = 0;
    uint8_t reserved1_ = 0;
    uint8_t reserved2_ = 0;
};

// The constructor accepts a declared size of 104 only, so the inherited intrinsicSize() matches
// what writeTo puts out.
class TFilePropertiesObject : public TSimpleHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::FileProperties;
    TFilePropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "TFilePropertiesObject"; }
    std::string describeFields() const override;
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return true; }
    bool isSingleInstance() const override { return true; }

    const TGUID& fileId() const { return fileId_; }
    int64_t fileSize() const { return fileSize_; }
    int64_t creationDate() const { return creationDate_; }
    int64_t dataPacketsCount() const { return dataPacketsCount_; }
    // 100-nanosecond units, preroll included.
    int64_t playDuration() const { return playDuration_; }
    int64_t sendDuration() const { return sendDuration_; }
    // Milliseconds.
    int64_t preroll() const { return preroll_; }
    bool broadcast() const { return broadcast_; }
    bool seekable() const { return seekable_; }
    // The flags without bits 0 and 1.
    uint32_t reservedFlags() const { return reservedFlags_; }
    uint32_t minimumDataPacketSize() const { return minPacketSize_; }
    uint32_t maximumDataPacketSize() const { return maxPacketSize_; }
    uint32_t maximumBitrate() const { return maxBitrate_; }

private:
    TGUID fileId_;
    // This and the next five fields are read as unsigned 64-bit and held signed: the bits survive
    // a rewrite, but a value from 2^63 up shows as negative.
    int64_t fileSize_ = 0;
    int64_t creationDate_ = 0;
    int64_t dataPacketsCount_ = 0;
    int64_t playDuration_ = 0;
    int64_t sendDuration_ = 0;
    int64_t preroll_ = 0;
    bool broadcast_ = false;
    bool seekable_ = false;
    // The bits keep their positions in the flags word, so writeTo can OR the two bools back in
    // without shifting.
    uint32_t reservedFlags_ = 0;
    uint32_t minPacketSize_ = 0;
    uint32_t maxPacketSize_ = 0;
    uint32_t maxBitrate_ = 0;
};

// Children fill the space between the fixed fields and the declared end; no child count is stored.
class THeaderExtensionObject : public TContainerObject {
public:
    static constexpr TGUID kClassGuid = asfguid::HeaderExtension;
    THeaderExtensionObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "THeaderExtensionObject"; }
    std::string describeFields() const override;
    // 24 bytes of object header, 16 of GUID, 2 of word and 4 of data size.
    int64_t intrinsicSize() const override { return 46; }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return true; }
    bool isSingleInstance() const override { return true; }

    const TGUID& reserved1() const { return reserved1_; }
    uint16_t reserved2() const { return reserved2_; }
    // As read.
    uint32_t dataSize() const { return dataSize_; }

private:
    TGUID reserved1_;
    uint16_t reserved2_ = 0;
    // Plays no part in parsing; writeTo computes a fresh value from the children.
    uint32_t dataSize_ = 0;
};

}  // namespace mosaro
