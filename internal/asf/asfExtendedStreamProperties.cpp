#include "asfExtendedStreamProperties.h"

#include "asfException.h"
#include "asfFactory.h"
#include "asfIo.h"
#include "asfStreamProperties.h"
#include "hexDump.h"
#include "jqFormat.h"

namespace mosaro {

TPayloadExtensionSystem::TPayloadExtensionSystem(TJQBaseStream& s, int64_t end) {
    id_ = asfReadGuid(s);
    dataSize_ = asfReadWord(s);
    uint32_t infoLength = asfReadDWord(s);
    info_ = asfReadBytes(s, infoLength, end);
}

void TPayloadExtensionSystem::writeTo(TJQBaseStream& s) const {
    s.writeGuid(id_);
    asfWriteWord(s, dataSize_);
    asfWriteDWord(s, static_cast<uint32_t>(info_.size()));
    asfWriteBytes(s, info_);
}

std::string TPayloadExtensionSystem::describe() const {
    return jqFormat("%s size %d\r\n", asfGuidText(id_), dataSize_) + hexDump(info_);
}

TExtendedStreamPropertiesObject::TExtendedStreamPropertiesObject(TJQBaseStream& s, const AsfObjectHeader& header)
    : TContainerObject(s, header) {
    startTime_ = asfReadQWord(s);
    endTime_ = asfReadQWord(s);
    dataBitrate_ = asfReadDWord(s);
    bufferSize_ = asfReadDWord(s);
    initialBufferFullness_ = asfReadDWord(s);
    altDataBitrate_ = asfReadDWord(s);
    altBufferSize_ = asfReadDWord(s);
    altInitialBufferFullness_ = asfReadDWord(s);
    maxObjectSize_ = asfReadDWord(s);
    flags_ = asfReadDWord(s);
    streamNumber_ = asfReadWord(s);
    languageIdIndex_ = asfReadWord(s);
    avgTimePerFrame_ = asfReadQWord(s);
    nameCount_ = asfReadWord(s);
    systemCount_ = asfReadWord(s);
    for (uint16_t i = 0; i < nameCount_; ++i) {
        uint16_t index = asfReadWord(s);
        uint16_t length = asfReadWord(s);
        std::u16string name;
        readTerminatedWide(s, name, length, declaredEnd());
        putName(index, std::move(name));
    }
    for (uint16_t i = 0; i < systemCount_; ++i) systems_.emplace_back(s, declaredEnd());
    if (s.position() < declaredEnd()) {
        AsfObjectHeader embedded = readAsfObjectHeader(s);
        embedded.depth = depth_ + 1;
        asfCheckObjectFits(s, embedded, childContext());
        addChild(std::make_unique<TStreamPropertiesObject>(s, embedded));
    }
    checkSize(s);
}

void TExtendedStreamPropertiesObject::putName(uint16_t languageIdIndex, std::u16string name) {
    auto found = nameIndex_.find(languageIdIndex);
    if (found != nameIndex_.end()) {
        names_[found->second].second = std::move(name);
    } else {
        nameIndex_.emplace(languageIdIndex, names_.size());
        names_.emplace_back(languageIdIndex, std::move(name));
    }
}

TStreamPropertiesObject* TExtendedStreamPropertiesObject::streamProperties() const {
    return children_.empty() ? nullptr : static_cast<TStreamPropertiesObject*>(children_.front().get());
}

int64_t TExtendedStreamPropertiesObject::intrinsicSize() const {
    int64_t sum = 88;
    for (const auto& n : names_) sum += 2 * static_cast<int64_t>(n.second.size()) + 6;
    for (const auto& p : systems_) sum += p.size();
    return sum;
}

std::string TExtendedStreamPropertiesObject::describeFields() const {
    std::string text = jqFormat(
        "Start Time [64] :            %u\r\n"
        "End Time [64] :            %u\r\n"
        "Data Bitrate [32] :    %u\r\n"
        "Buffer Size [32] :    %u\r\n"
        "Initial Buffer Fullness [32] : %u\r\n"
        "Alternate Data Bitrate [32] :    %u\r\n"
        "Alternate Buffer Size [32] :    %u\r\n"
        "Alternate Initial Buffer Fullness [32] : %u\r\n"
        "Maximum Object Size [32] : %u\r\n"
        "Flags (not parsed) [32] : %u\r\n"
        "Stream Number [16] :           %u\r\n"
        "Stream Language Id Idx [16] :           %u\r\n"
        "Average Time Per Frame [64] :            %u\r\n"
        "Stream Name Count [16] :            %u\r\n"
        "Payload Extension System Count [16] :            %u\r\n"
        "Stream Names:",
        startTime_, endTime_, dataBitrate_, bufferSize_, initialBufferFullness_, altDataBitrate_, altBufferSize_,
        altInitialBufferFullness_, maxObjectSize_, flags_, streamNumber_, languageIdIndex_, avgTimePerFrame_,
        nameCount_, systemCount_);
    for (const auto& n : names_) text += "\r\n" + jqFormat("    %d: %s", n.first, asfText(n.second));
    text += "\r\nPayload extensions:";
    for (const auto& p : systems_) text += "\r\n" + jqFormat("    %s", p.describe());
    return text;
}

void TExtendedStreamPropertiesObject::writeTo(TJQBaseStream& s) {
    if (totalSize() != declaredSize_) throw ASFFormatException("something wrong with size calculation");
    TBaseHeaderObject::writeTo(s);
    asfWriteQWord(s, startTime_);
    asfWriteQWord(s, endTime_);
    asfWriteDWord(s, dataBitrate_);
    asfWriteDWord(s, bufferSize_);
    asfWriteDWord(s, initialBufferFullness_);
    asfWriteDWord(s, altDataBitrate_);
    asfWriteDWord(s, altBufferSize_);
    asfWriteDWord(s, altInitialBufferFullness_);
    asfWriteDWord(s, maxObjectSize_);
    asfWriteDWord(s, flags_);
    asfWriteWord(s, streamNumber_);
    asfWriteWord(s, languageIdIndex_);
    asfWriteQWord(s, avgTimePerFrame_);
    asfWriteWord(s, nameCount_);
    asfWriteWord(s, systemCount_);
    for (const auto& n : names_) {
        asfWriteWord(s, n.first);
        asfWriteWord(s, asfTerminatedLength(n.second));
        writeTerminatedWide(s, n.second);
    }
    for (const auto& p : systems_) p.writeTo(s);
    if (auto* sp = streamProperties()) sp->writeTo(s);
}

}  // namespace mosaro
