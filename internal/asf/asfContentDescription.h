#pragma once
// Content Description (title, author, ...) and Extended Content Description
// with its name/value descriptors.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "asfObject.h"

namespace mosaro {

class TContentDescriptionObject : public TVarLengthHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::ContentDescription;
    enum Field { Title, Author, Copyright, Description, Rating };

    TContentDescriptionObject(TJQBaseStream& s, const AsfObjectHeader& header);
    // Five empty texts, declared size 0.
    static std::unique_ptr<TContentDescriptionObject> CreateEmpty();

    const char* className() const override { return "TContentDescriptionObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override;
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return true; }

    const std::u16string& text(Field f) const { return texts_[f]; }
    void setText(Field f, std::u16string value) { texts_[f] = std::move(value); }

private:
    TContentDescriptionObject() = default;
    std::array<std::u16string, 5> texts_;
};

class TContentDescriptor {
public:
    enum Type : uint16_t { WideString = 0, ByteArray = 1, Boolean = 2, DWord = 3, QWord = 4, Word = 5 };

    // Reads one descriptor; end bounds it.
    TContentDescriptor(TJQBaseStream& s, int64_t end);
    // A text descriptor.
    static TContentDescriptor CreateText(std::u16string name, std::u16string value);

    void writeTo(TJQBaseStream& s) const;
    int64_t size() const;
    std::string describe() const;

    const std::u16string& name() const { return name_; }
    uint16_t type() const { return type_; }
    const char* typeName() const;
    uint16_t valueLength() const { return valueLength_; }
    const std::u16string& textValue() const { return text_; }
    const std::vector<uint8_t>& bytesValue() const { return bytes_; }
    // Types 2 to 5 (a Boolean as 0 or 1).
    uint64_t numberValue() const { return number_; }
    // The value as a dump shows it.
    const std::string& displayText() const { return display_; }

private:
    TContentDescriptor() = default;
    // The value length a write declares: the stored one, or the fixed width
    // of a number, which is what is read and written whatever was stored.
    uint16_t writtenValueLength() const;
    void makeDisplayText();

    std::u16string name_;
    uint16_t type_ = WideString;
    uint16_t valueLength_ = 0;
    std::u16string text_;
    std::vector<uint8_t> bytes_;
    uint64_t number_ = 0;
    std::string display_;
};

class TExtendedContentDescriptionObject : public TVarLengthHeaderObject {
public:
    static constexpr TGUID kClassGuid = asfguid::ExtendedContentDescription;

    TExtendedContentDescriptionObject(TJQBaseStream& s, const AsfObjectHeader& header);
    static std::unique_ptr<TExtendedContentDescriptionObject> CreateEmpty();

    const char* className() const override { return "TExtendedContentDescriptionObject"; }
    std::string describeFields() const override;
    int64_t intrinsicSize() const override;
    TGUID classGuid() const override { return kClassGuid; }
    void writeTo(TJQBaseStream& s) override;
    bool isMandatory() const override { return false; }
    bool isSingleInstance() const override { return true; }

    // In the order first seen; a descriptor under a name already present
    // replaces the earlier one in its place.
    void putDescriptor(TContentDescriptor d);
    const std::vector<TContentDescriptor>& descriptors() const { return descriptors_; }
    const TContentDescriptor* find(const std::u16string& name) const;

private:
    TExtendedContentDescriptionObject() = default;
    std::vector<TContentDescriptor> descriptors_;
    std::unordered_map<std::u16string, size_t> byName_;
};

}  // namespace mosaro
