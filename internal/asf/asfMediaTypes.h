/*
 * Gives stream formats one common interface: a stream type GUID goes into
 * createStreamSpecificObject and an object of the matching class comes out, owned by the caller.
 * The data holds neither its GUID nor its total length, so both come from outside. Objects are
 * filled in their constructors and have no setters, which keeps the declared size valid for
 * writing.
 */
#pragma once
// The type-specific data of a Stream Properties object: audio and video
// formats, JFIF, command, and anything else kept raw.
#include <cstdint>
#include <memory>
#include <vector>

#include "asfObject.h"

namespace mosaro {

// Base of the format classes. It has no object header of its own, so whoever writes it must store
// the type GUID and the length separately.
class TStreamSpecificObject : public TBaseObject {
public:
    // Always raises: the data has no header, so its length must be given.
    static std::unique_ptr<TStreamSpecificObject> Create(TJQBaseStream& s);

    std::string describe() const override;
    // Both sizes are the length passed in; checkSize in the derived constructors makes it equal to
    // the bytes consumed.
    int64_t intrinsicSize() const override { return declaredSize_; }
    int64_t totalSize() const override { return declaredSize_; }
    // The stream type GUID that selects the class.
    virtual TGUID classGuid() const = 0;
    // The fields only, each stored size replaced by its data's length.
    virtual void writeTo(TJQBaseStream& s) const = 0;

protected:
    // CreateWithLength: the data starts at the position and is length bytes.
    TStreamSpecificObject(TJQBaseStream& s, int64_t length);
};

// Reads the type-specific data for a stream type: the class of the first
// matching known type, else TUnknownMediaTypeObject.
std::unique_ptr<TStreamSpecificObject> createStreamSpecificObject(const TGUID& streamType, TJQBaseStream& s,
                                                                  int64_t length);

// 18 bytes of fixed fields, the last being the length of the codec data that follows.
class TAudioMediaTypeObject : public TStreamSpecificObject {
public:
    static constexpr TGUID kClassGuid = asfguid::AudioMedia;
    TAudioMediaTypeObject(TJQBaseStream& s, int64_t length);

    const char* className() const override { return "TAudioMediaTypeObject"; }
    std::string describeFields() const override;
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) const override;

    uint16_t codecId() const { return codecId_; }
    uint16_t channels() const { return channels_; }
    uint32_t samplesPerSecond() const { return samplesPerSec_; }
    uint32_t averageBytesPerSecond() const { return avgBytesPerSec_; }
    uint16_t blockAlignment() const { return blockAlign_; }
    uint16_t bitsPerSample() const { return bitsPerSample_; }
    const std::vector<uint8_t>& codecData() const { return codecData_; }

private:
    uint16_t codecId_ = 0;
    uint16_t channels_ = 0;
    uint32_t samplesPerSec_ = 0;
    uint32_t avgBytesPerSec_ = 0;
    uint16_t blockAlign_ = 0;
    uint16_t bitsPerSample_ = 0;
    // At most 65535 bytes, as its length comes from a 16-bit field that writeTo fills again from
    // size().
    std::vector<uint8_t> codecData_;
};

// 11 bytes of fixed fields, then as many bytes of format data as the last of them says.
class TVideoMediaTypeObject : public TStreamSpecificObject {
public:
    static constexpr TGUID kClassGuid = asfguid::VideoMedia;
    TVideoMediaTypeObject(TJQBaseStream& s, int64_t length);

    const char* className() const override { return "TVideoMediaTypeObject"; }
    std::string describeFields() const override;
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) const override;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint8_t reservedFlags() const { return reservedFlags_; }
    const std::vector<uint8_t>& formatData() const { return formatData_; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint8_t reservedFlags_ = 0;
    // Kept raw: width_ and height_ come from the fields before it, not from here.
    std::vector<uint8_t> formatData_;
};

// A fixed 12-byte format. Its describeFields() is empty, so a dump has the header line but not the
// width and height.
class TJFIFMediaTypeObject : public TStreamSpecificObject {
public:
    static constexpr TGUID kClassGuid = asfguid::JfifMedia;
    TJFIFMediaTypeObject(TJQBaseStream& s, int64_t length);

    const char* className() const override { return "TJFIFMediaTypeObject"; }
    std::string describeFields() const override { return ""; }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) const override;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t reserved() const { return reserved_; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t reserved_ = 0;
};

// A stream type without format data: the constructor accepts length 0 alone, which is why writeTo
// has an empty body.
class TCommandMediaTypeObject : public TStreamSpecificObject {
public:
    static constexpr TGUID kClassGuid = asfguid::CommandMedia;
    TCommandMediaTypeObject(TJQBaseStream& s, int64_t length);

    const char* className() const override { return "TCommandMediaTypeObject"; }
    std::string describeFields() const override { return ""; }
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream&) const override {}
};

// Fallback for stream types with no class of their own, holding the data as one run of bytes.
class TUnknownMediaTypeObject : public TStreamSpecificObject {
public:
    TUnknownMediaTypeObject(TJQBaseStream& s, int64_t length);

    const char* className() const override { return "TUnknownMediaTypeObject"; }
    std::string describeFields() const override { return ""; }
    // Not the GUID the object was created for, which is not stored here; code that writes the
    // stream type must take it from elsewhere.
    TGUID classGuid() const override { return asfguid::Zero; }
    void writeTo(TJQBaseStream& s) const override;

    const std::vector<uint8_t>& rawData() const { return raw_; }

private:
    std::vector<uint8_t> raw_;
};

}  // namespace mosaro
