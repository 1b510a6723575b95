#pragma once
// The object model shared by all ASF objects: every object knows where it
// started in the stream, the size it declared, its own size, and can describe
// itself as text; header objects also write themselves back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asfGuids.h"
#include "jqStream.h"

namespace mosaro {

// Containers nest no deeper than this below a top-level object.
inline constexpr int kMaxAsfNesting = 8;
// Object sizes outside 24 .. this are not ASF.
inline constexpr int64_t kMaxAsfObjectSize = 10000000000LL;
inline constexpr int64_t kAsfObjectHeaderSize = 24;

// The 24 bytes that open every object, plus the nesting level it was read at.
struct AsfObjectHeader {
    TGUID guid;
    int64_t size = 0;
    int depth = 0;
};

// Where an object is being read: the end of the enclosing object (kNoAsfEnd
// at the top) and the nesting level.
struct AsfReadContext {
    int64_t end = -1;
    int depth = 0;
};

class TBaseObject {
public:
    virtual ~TBaseObject() = default;
    TBaseObject(const TBaseObject&) = delete;
    TBaseObject& operator=(const TBaseObject&) = delete;

    // The system's class name, as dumps print it.
    virtual const char* className() const = 0;
    // The header line of the dump.
    virtual std::string describe() const;
    // The object's fields, one a line.
    virtual std::string describeFields() const = 0;
    virtual int64_t intrinsicSize() const = 0;
    virtual int64_t totalSize() const = 0;

    // Raises unless the stream stands exactly at offset + declared size.
    void checkSize(TJQBaseStream& s) const;

    int64_t offset() const { return offset_; }
    int64_t declaredSize() const { return declaredSize_; }
    // Where the object's declared content ends in the stream.
    int64_t declaredEnd() const { return offset_ + declaredSize_; }

protected:
    TBaseObject() = default;
    explicit TBaseObject(TJQBaseStream& s) : offset_(s.position()) {}

    int64_t offset_ = -1;
    int64_t declaredSize_ = 0;
};

class TBaseHeaderObject : public TBaseObject {
public:
    std::string describe() const override;
    virtual TGUID classGuid() const = 0;
    // Object header (GUID and totalSize); descendants add their fields.
    virtual void writeTo(TJQBaseStream& s);
    virtual bool isMandatory() const = 0;
    virtual bool isSingleInstance() const = 0;

protected:
    TBaseHeaderObject() = default;
    // The object header has just been read from s.
    TBaseHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header);
    // The GUID writeTo puts first.
    virtual TGUID writtenGuid() const { return classGuid(); }
    // Where this object's children are read.
    AsfReadContext childContext() const { return {declaredEnd(), depth_ + 1}; }

    int depth_ = 0;
};

class TNonContainerObject : public TBaseHeaderObject {
public:
    int64_t totalSize() const override { return intrinsicSize(); }

protected:
    using TBaseHeaderObject::TBaseHeaderObject;
};

class TSimpleHeaderObject : public TNonContainerObject {
public:
    int64_t intrinsicSize() const override { return declaredSize_; }

protected:
    using TNonContainerObject::TNonContainerObject;
};

// Objects that compute their size from their content.
class TVarLengthHeaderObject : public TNonContainerObject {
protected:
    using TNonContainerObject::TNonContainerObject;
};

class TContainerObject : public TBaseHeaderObject {
public:
    int64_t totalSize() const override { return intrinsicSize() + childrenSize(); }
    int64_t childrenSize() const;
    const std::vector<std::unique_ptr<TBaseObject>>& children() const { return children_; }

    // The first child of class T, or null.
    template <typename T>
    T* findChild() const {
        for (const auto& c : children_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> findChildren() const {
        std::vector<T*> found;
        for (const auto& c : children_)
            if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
        return found;
    }

protected:
    using TBaseHeaderObject::TBaseHeaderObject;
    void addChild(std::unique_ptr<TBaseObject> child) { children_.push_back(std::move(child)); }

    std::vector<std::unique_ptr<TBaseObject>> children_;
};

// An object kept as raw bytes: any unknown GUID, and the known objects the
// library does not interpret.
class TUnknownHeaderObject : public TSimpleHeaderObject {
public:
    TUnknownHeaderObject(TJQBaseStream& s, const AsfObjectHeader& header);

    const char* className() const override { return "TUnknownHeaderObject"; }
    std::string describeFields() const override;
    TGUID classGuid() const override { return asfguid::Zero; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return false; }

    const TGUID& ownGuid() const { return ownGuid_; }
    const std::vector<uint8_t>& rawContent() const { return raw_; }

protected:
    TGUID writtenGuid() const override { return ownGuid_; }

private:
    TGUID ownGuid_;
    std::vector<uint8_t> raw_;
};

// Reads and checks one object header.
AsfObjectHeader readAsfObjectHeader(TJQBaseStream& s);

}  // namespace mosaro
