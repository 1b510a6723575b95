#include "asfFile.h"

#include "asfException.h"
#include "asfExtendedStreamProperties.h"
#include "asfFactory.h"
#include "asfIo.h"
#include "asfPayload.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"

namespace mosaro {

TFilePropertiesObject* TAsfFile::fileProperties() const {
    return header ? header->findChild<TFilePropertiesObject>() : nullptr;
}

std::vector<TStreamPropertiesObject*> TAsfFile::streamProperties() const {
    std::vector<TStreamPropertiesObject*> found;
    if (!header) return found;
    for (const auto& c : header->children()) {
        if (auto* sp = dynamic_cast<TStreamPropertiesObject*>(c.get())) found.push_back(sp);
        if (auto* ext = dynamic_cast<THeaderExtensionObject*>(c.get()))
            for (auto* esp : ext->findChildren<TExtendedStreamPropertiesObject>())
                if (auto* sp = esp->streamProperties()) found.push_back(sp);
    }
    return found;
}

TStreamPropertiesObject* TAsfFile::streamPropertiesFor(int streamNumber) const {
    for (auto* sp : streamProperties())
        if (sp->streamNumber() == streamNumber) return sp;
    return nullptr;
}

TAsfFile readAsfFile(TJQBaseStream& s, AsfPacketReading packets, const TAsfProgressCallback& progress) {
    TAsfFile file;
    AsfObjectHeader first = readAsfObjectHeader(s);
    if (!(first.guid == asfguid::Header))
        throw ASFFormatException("No header object at %d", s.position() - kAsfObjectHeaderSize);
    file.header.reset(static_cast<THeaderObject*>(createAsfObjectFromHeader(s, first).release()));
    while (!s.eof()) {
        AsfObjectHeader h = readAsfObjectHeader(s);
        if (h.guid == asfguid::Data && !file.data) {
            asfCheckObjectFits(s, h, {});
            auto* fp = file.fileProperties();
            if (!fp) throw ASFFormatException("Data object without File Properties");
            uint32_t packetSize = fp->maximumDataPacketSize();
            if (packets == AsfPacketReading::None) {
                file.data = TDataObject::CreateHeaderOnly(s, packetSize, h);
                int64_t end = file.data->offset() + h.size;
                asfSkip(s, end - s.position(), end);
            } else {
                file.data = TDataObject::CreateScanning(s, packets == AsfPacketReading::Keep, file.streamProperties(),
                                                        progress, packetSize, h);
            }
        } else {
            file.trailing.push_back(createAsfObjectFromHeader(s, h));
            if (dynamic_cast<TDataObject*>(file.trailing.back().get()))
                throw ASFFormatException("Second data object at %d", file.trailing.back()->offset());
        }
    }
    if (!file.data) throw ASFFormatException("No data object");
    return file;
}

namespace {

void describeInto(std::string& text, const TBaseObject& o) {
    text += o.describe();
    text += o.describeFields();
    text += "\r\n";
    // Stream Properties show their type-specific data among their fields,
    // and a Simple Index its entries.
    if (auto* c = dynamic_cast<const TContainerObject*>(&o);
        c && !dynamic_cast<const TStreamPropertiesObject*>(&o) && !dynamic_cast<const TSimpleIndexObject*>(&o))
        for (const auto& child : c->children()) describeInto(text, *child);
    if (auto* d = dynamic_cast<const TDataObject*>(&o))
        for (const auto& p : d->packets()) describeInto(text, *p);
    if (auto* p = dynamic_cast<const TAsfDataPacket*>(&o)) {
        if (p->errorCorrection()) describeInto(text, *p->errorCorrection());
        for (const auto& pl : p->payloads()) describeInto(text, *pl);
    }
    if (auto* pl = dynamic_cast<const TPayload*>(&o))
        for (const auto& sp : pl->subPayloads()) describeInto(text, *sp);
}

}  // namespace

std::string describeAsfTree(const TBaseObject& object) {
    std::string text;
    describeInto(text, object);
    return text;
}

}  // namespace mosaro
