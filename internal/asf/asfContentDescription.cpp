/*
 * Parses, prints and writes two ASF header objects: one with five fixed texts, one with a list of
 * typed name/value descriptors. Each is built from a stream or empty, and writeTo puts the fields
 * back in the order in which the read constructor takes them. The size functions must agree byte
 * for byte with what writeTo emits, because the size is settled before the fields go out.
 */
#include "asfContentDescription.h"

#include <algorithm>

#include "asfException.h"
#include "asfIo.h"
#include "hexDump.h"
#include "jqFormat.h"

namespace mosaro {

// ---- Content Description

TContentDescriptionObject::TContentDescriptionObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TVarLengthHeaderObject(s, header) {
    // All five lengths come before the first text, so they are held here until the texts are read
    // in the same order, that of the Field enum.
    uint16_t lengths[5];
    for (auto& l : lengths) l = asfReadWord(s);
    for (int i = 0; i < 5; ++i) readTerminatedWide(s, texts_[i], lengths[i], declaredEnd());
    checkSize(s);
}

std::unique_ptr<TContentDescriptionObject> TContentDescriptionObject::CreateEmpty() {
    // The default constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TContentDescriptionObject>(new TContentDescriptionObject());
}

int64_t TContentDescriptionObject::intrinsicSize() const {
    int64_t units = 0;
    for (const auto& t : texts_) units += static_cast<int64_t>(t.size());
    // The 44 bytes are the 24-byte object header, five 2-byte lengths and five 2-byte terminators.
    // With "AB" as the only text the size is 44 + 2 * 2 = 48.
    return 44 + 2 * units;
}

std::string TContentDescriptionObject::describeFields() const {
    return jqFormat(
        "  TitleLength [16] :       %u\r\n"
        "  AuthorLength [16] :      %u\r\n"
        "  CopyrightLength [16] :   %u\r\n"
        "  DescriptionLength [16] : %u\r\n"
        "  RatingLength [16] :      %u\r\n"
        "  Title [??] :             %s\r\n"
        "  Author [??] :            %s\r\n"
        "  Copyright [??] :         %s\r\n"
        "  Description [??] :       %s\r\n"
        "  Rating [??] :            %s\r\n",
        texts_[0].size(), texts_[1].size(), texts_[2].size(), texts_[3].size(), texts_[4].size(), asfText(texts_[0]),
        asfText(texts_[1]), asfText(texts_[2]), asfText(texts_[3]), asfText(texts_[4]));
}

void TContentDescriptionObject::writeTo(TJQBaseStream& s) {
    uint16_t lengths[5];
    for (int i = 0; i < 5; ++i) lengths[i] = asfTerminatedLength(texts_[i]);
    // Changing a text does not touch the declared size, so it is brought up to date here before
    // the header is written.
    declaredSize_ = totalSize();
    TBaseHeaderObject::writeTo(s);
    for (uint16_t l : lengths) asfWriteWord(s, l);
    for (const auto& t : texts_) writeTerminatedWide(s, t);
}

// ---- Descriptors

namespace {

// Indexed by the numeric Type value, so the order must follow the enum.
const char* const kTypeNames[] = {"WideString", "Byte Array", "Boolean", "DWord", "QWord", "Word"};

}  // namespace

TContentDescriptor::TContentDescriptor(TJQBaseStream& s, int64_t end) {
    uint16_t nameLength = asfReadWord(s);
    readTerminatedWide(s, name_, nameLength, end);
    type_ = asfReadWord(s);
    // Kept as stored even for numbers, whose width below follows from the type alone: a Boolean
    // stored with length 2 still takes four bytes from the stream.
    valueLength_ = asfReadWord(s);
    switch (type_) {
        case WideString:
            readTerminatedWide(s, text_, valueLength_, end);
            break;
        case ByteArray:
            bytes_ = asfReadBytes(s, valueLength_, end);
            break;
        case Boolean:
            number_ = asfReadDWord(s) != 0 ? 1 : 0;
            break;
        case DWord:
            number_ = asfReadDWord(s);
            break;
        case QWord:
            number_ = asfReadQWord(s);
            break;
        case Word:
            number_ = asfReadWord(s);
            break;
        default:
            throw ASFFormatException("Invalid content descriptor type: %u", type_);
    }
    makeDisplayText();
}

TContentDescriptor TContentDescriptor::CreateText(std::u16string name, std::u16string value) {
    TContentDescriptor d;
    d.name_ = std::move(name);
    d.type_ = WideString;
    // Must precede the move below, which leaves value unspecified. The length is in bytes and
    // includes the terminator, so "AB" gives 6.
    d.valueLength_ = asfTerminatedLength(value);
    d.text_ = std::move(value);
    d.makeDisplayText();
    return d;
}

// Has to run after the type and value are set, since display_ is a cached copy that nothing
// refreshes later.
void TContentDescriptor::makeDisplayText() {
    switch (type_) {
        case WideString:
            display_ = asfText(text_);
            break;
        case ByteArray:
            display_ = hexDumpRange(bytes_, 0, bytes_.size());
            break;
        case Boolean:
            display_.assign(1, number_ ? '1' : '0');
            break;
        default:
            display_ = jqFormat("%u", number_);
            break;
    }
}

const char* TContentDescriptor::typeName() const { return type_ <= Word ? kTypeNames[type_] : "?"; }

uint16_t TContentDescriptor::writtenValueLength() const {
    switch (type_) {
        case Boolean:
        case DWord:
            return 4;
        case QWord:
            return 8;
        case Word:
            return 2;
        default:
            return valueLength_;
    }
}

// The 8 bytes are the name length, the name's terminator, the type and the value length, two each.
// A DWord named "AB" takes 4 + 4 + 8 = 16 bytes.
int64_t TContentDescriptor::size() const { return 2 * static_cast<int64_t>(name_.size()) + writtenValueLength() + 8; }

void TContentDescriptor::writeTo(TJQBaseStream& s) const {
    asfWriteWord(s, asfTerminatedLength(name_));
    writeTerminatedWide(s, name_);
    asfWriteWord(s, type_);
    asfWriteWord(s, writtenValueLength());
    switch (type_) {
        case WideString: {
            // Exactly the stored length, as read: the text and its terminator,
            // cut or filled with zeros.
            std::string bytes = utf16LeBytes(text_);
            // The value length is already written, so exactly that many bytes must follow, or a
            // reader would start the next descriptor at the wrong place.
            bytes.resize(valueLength_, '\0');
            s.write(bytes.data(), static_cast<int64_t>(bytes.size()));
            break;
        }
        case ByteArray:
            asfWriteBytes(s, bytes_);
            break;
        case Boolean:
            asfWriteDWord(s, number_ ? 1 : 0);
            break;
        case DWord:
            asfWriteDWord(s, static_cast<uint32_t>(number_));
            break;
        case QWord:
            asfWriteQWord(s, number_);
            break;
        case Word:
            asfWriteWord(s, static_cast<uint16_t>(number_));
            break;
    }
}

std::string TContentDescriptor::describe() const {
    // The value length shown is the stored one, which for a number can differ from the width
    // writeTo declares.
    return jqFormat(
        "        Name Length [16]     : %u\r\n"
        "        Name [??]            : %s\r\n"
        "        Value Data Type [16] : %s\r\n"
        "        Value Length [16]    : %u\r\n"
        "        Value [??]           : %s\r\n",
        2 * name_.size() + 2, asfText(name_), typeName(), valueLength_, display_);
}

// ---- Extended Content Description

TExtendedContentDescriptionObject::TExtendedContentDescriptionObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TVarLengthHeaderObject(s, header) {
    uint16_t count = asfReadWord(s);
    // The count covers entries, not distinct names: three entries of which two share a name leave
    // two descriptors, and a later write declares 2.
    for (uint16_t i = 0; i < count; ++i) putDescriptor(TContentDescriptor(s, declaredEnd()));
    checkSize(s);
}

std::unique_ptr<TExtendedContentDescriptionObject> TExtendedContentDescriptionObject::CreateEmpty() {
    return std::unique_ptr<TExtendedContentDescriptionObject>(new TExtendedContentDescriptionObject());
}

void TExtendedContentDescriptionObject::putDescriptor(TContentDescriptor d) {
    auto found = byName_.find(d.name());
    if (found != byName_.end()) {
        descriptors_[found->second] = std::move(d);
    } else {
        // The current size is the position the new element is about to take, and the name must be
        // copied before d is moved. Descriptors are never removed, so stored positions stay valid.
        byName_.emplace(d.name(), descriptors_.size());
        descriptors_.push_back(std::move(d));
    }
}

const TContentDescriptor* TExtendedContentDescriptionObject::find(const std::u16string& name) const {
    auto found = byName_.find(name);
    // The pointer holds only until the next putDescriptor, which may reallocate the vector or
    // replace the element.
    return found == byName_.end() ? nullptr : &descriptors_[found->second];
}

int64_t TExtendedContentDescriptionObject::intrinsicSize() const {
    // The 24-byte object header and the 2-byte descriptor count.
    int64_t sum = 26;
    for (const auto& d : descriptors_) sum += d.size();
    return sum;
}

std::string TExtendedContentDescriptionObject::describeFields() const {
    std::string text = jqFormat("ContentDescriptorsCount [16] : %u\r\n", descriptors_.size());
    for (const auto& d : descriptors_) text += d.describe() + "\r\n";
    return text;
}

void TExtendedContentDescriptionObject::writeTo(TJQBaseStream& s) {
    // The count field has 16 bits, and the check comes before anything is written.
    if (descriptors_.size() > UINT16_MAX)
        throw ASFFormatException("%d content descriptors are too many to write", descriptors_.size());
    // The results are dropped: the call stands here so that a name it rejects stops the write
    // before the header is out.
    for (const auto& d : descriptors_) asfTerminatedLength(d.name());
    declaredSize_ = totalSize();
    TBaseHeaderObject::writeTo(s);
    asfWriteWord(s, static_cast<uint16_t>(descriptors_.size()));
    for (const auto& d : descriptors_) d.writeTo(s);
}

}  // namespace mosaro
