/*
 * Reads the ASF data object, either its header fields alone or with a pass over its packets, and
 * writes the header back. The packet size comes from the caller and, with the packet count, gives
 * the length of the packet area. In a scan, a collector is first bound to the streams, then sees
 * the packets in order and fills the streams' own key-frame lists.
 */
#include "asfDataObject.h"

#include <algorithm>
#include <array>

#include "asfException.h"
#include "asfIo.h"
#include "asfPayload.h"
#include "asfStreamProperties.h"
#include "jqFormat.h"

namespace mosaro {

namespace {

// The key-frame list of each stream number, with the stream's last key frame.
class KeyFrameCollector {
public:
    explicit KeyFrameCollector(const std::vector<TStreamPropertiesObject*>& streams) {
        for (auto* sp : streams) {
            auto& t = tracks_[sp->streamNumber()];
            if (t.stream) continue;  // the first object of a stream number wins
            t.stream = sp;
            // Drops the result of an earlier scan, which addPacket would otherwise append to.
            sp->keyFrames().clear();
        }
    }

    void addPacket(const TAsfDataPacket& packet, uint32_t index) {
        for (const auto& p : packet.payloads()) {
            if (!p->isKeyFrame()) continue;
            Track& t = tracks_[p->streamNumber()];
            if (!t.stream) continue;
            auto& frames = t.stream->keyFrames();
            uint32_t time = p->compressed() ? 0 : p->presentationTime();
            // An equal time marks a further piece of the key frame last added, so only its packet
            // count may grow. A key frame begun in packet 7 and seen again in packet 9 gets 9 - 7
            // + 1 = 3.
            if (t.last >= 0 && frames[t.last].presentationTime == time) {
                TKeyFrame& k = frames[t.last];
                if (index != k.packetNumber)
                    k.packetCount = static_cast<uint16_t>(std::min<uint32_t>(index - k.packetNumber + 1, UINT16_MAX));
            } else if (p->offsetIntoMediaObject() == 0) {
                // Reached only at offset 0, so a key frame whose first piece was not seen is not
                // listed.
                frames.push_back(TKeyFrame{time, packet.sendTime(), index, 1, p->streamNumber()});
                t.last = static_cast<int64_t>(frames.size()) - 1;
            }
        }
    }

private:
    struct Track {
        TStreamPropertiesObject* stream = nullptr;
        // An index rather than a pointer, because push_back may move the elements; -1 means no key
        // frame yet.
        int64_t last = -1;
    };
    std::array<Track, 128> tracks_{};
};

}  // namespace

TDataObject::TDataObject(TJQBaseStream& s, const AsfObjectHeader& header) : TBaseHeaderObject(s, header) {}

void TDataObject::readHeaderFields(TJQBaseStream& s, uint32_t packetSize) {
    fileId_ = asfReadGuid(s);
    totalDataPackets_ = asfReadQWord(s);
    reserved_ = asfReadWord(s);
    packetSize_ = packetSize;
    uint64_t bytes = 0;
    // The limit leaves room for the 50 bytes totalSize adds, so that sum cannot overflow. 1000
    // packets of 3200 bytes give 3200000 here and a totalSize of 3200050.
    if (__builtin_mul_overflow(totalDataPackets_, uint64_t(packetSize), &bytes) || bytes > uint64_t(INT64_MAX - 50))
        throw ASFFormatException("%u data packets of %u bytes are too many", totalDataPackets_, packetSize);
    packetsBytes_ = static_cast<int64_t>(bytes);
}

std::unique_ptr<TDataObject> TDataObject::CreateHeaderOnly(TJQBaseStream& s, uint32_t packetSize,
                                                           const AsfObjectHeader& header) {
    auto d = std::make_unique<TDataObject>(s, header);
    d->declaredSize_ = 50;
    d->readHeaderFields(s, packetSize);
    return d;
}

std::unique_ptr<TDataObject> TDataObject::CreateScanning(TJQBaseStream& s, bool keepPackets,
                                                         const std::vector<TStreamPropertiesObject*>& streams,
                                                         const TAsfProgressCallback& progress, uint32_t packetSize,
                                                         const AsfObjectHeader& header) {
    auto d = std::make_unique<TDataObject>(s, header);
    d->readHeaderFields(s, packetSize);
    // The packets must lie inside the object and the stream.
    asfRequire(s, d->packetsBytes_, d->declaredEnd());
    KeyFrameCollector keyFrames(streams);
    uint64_t total = d->totalDataPackets_;
    for (uint64_t i = 0; i < total; ++i) {
        auto packet = std::make_unique<TAsfDataPacket>(s, false, packetSize);
        // Must come before the move below, which empties packet. The collector copies the values
        // it needs, so a packet that is not kept can be freed after each pass.
        keyFrames.addPacket(*packet, static_cast<uint32_t>(i));
        if (keepPackets) d->packets_.push_back(std::move(packet));
        // Goes from 5 to at most 94: with 200 packets, index 100 gives 100 * 90 / 200 + 5 = 50.
        // With no packets the division is never reached.
        if (progress) progress("Scanning data", static_cast<int>(i * 90 / total + 5));
    }
    d->checkSize(s);
    return d;
}

std::string TDataObject::describeFields() const {
    return jqFormat(" FileId [128] :          %s\r\n TotalDataPackets [64] : %u\r\n Reserved [16] :         %u",
                    asfGuidText(fileId_), totalDataPackets_, reserved_);
}

void TDataObject::writeHeader(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(fileId_);
    asfWriteQWord(s, totalDataPackets_);
    asfWriteWord(s, reserved_);
}

}  // namespace mosaro
