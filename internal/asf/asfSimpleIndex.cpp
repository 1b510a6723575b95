/*
 * Reads, builds, prints and writes an index that maps evenly spaced times to key frame packets. An
 * entry stores no time of its own: its position in children_ times the interval gives it, so order
 * matters. The stream constructor fills the list from a file, while CreateFromKeyFrames fills it
 * from the key frames already gathered on a stream object, which therefore have to be collected
 * first. Both paths add only TSimpleIndexEntry children, and the casts in writeTo and entry() rely
 * on that.
 */
#include "asfSimpleIndex.h"

#include <algorithm>

#include "asfException.h"
#include "asfHeaderObjects.h"
#include "asfIo.h"
#include "asfStreamProperties.h"
#include "jqFormat.h"

namespace mosaro {

TSimpleIndexEntry::TSimpleIndexEntry(TJQBaseStream& s) : TBaseObject(s) {
    // Four bytes of packet number plus two of packet count.
    declaredSize_ = 6;
    packetNumber_ = asfReadDWord(s);
    packetCount_ = asfReadWord(s);
}

std::unique_ptr<TSimpleIndexEntry> TSimpleIndexEntry::CreateEntry(uint32_t packetNumber, uint16_t packetCount) {
    std::unique_ptr<TSimpleIndexEntry> e(new TSimpleIndexEntry());
    e->packetNumber_ = packetNumber;
    e->packetCount_ = packetCount;
    return e;
}

std::string TSimpleIndexEntry::describeFields() const {
    return jqFormat("%10u (%u packets)", packetNumber_, packetCount_);
}

void TSimpleIndexEntry::writeTo(TJQBaseStream& s) const {
    asfWriteDWord(s, packetNumber_);
    asfWriteWord(s, packetCount_);
}

TSimpleIndexObject::TSimpleIndexObject(TJQBaseStream& s, const AsfObjectHeader& header) : TContainerObject(s, header) {
    fileId_ = asfReadGuid(s);
    interval_ = asfReadQWord(s);
    maxPacketCount_ = asfReadDWord(s);
    uint32_t count = asfReadDWord(s);
    // Checked before reserve, so a count larger than the object can hold does not cause a huge
    // allocation. The product is widened because a count of 1000000000 needs 6000000000 bytes,
    // beyond 32 bits.
    asfRequire(s, int64_t(count) * 6, declaredEnd());
    children_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) addChild(std::make_unique<TSimpleIndexEntry>(s));
    checkSize(s);
}

// The cap bounds memory when a tiny interval meets a long file: at 1 ms per entry, 4194304 entries
// cover about 70 minutes.
void TSimpleIndexObject::addEntry(uint32_t packetNumber, uint16_t packetCount) {
    if (int64_t(children_.size()) >= kMaxBuiltEntries)
        throw ASFFormatException("An index of more than %d entries is not built", kMaxBuiltEntries);
    addChild(TSimpleIndexEntry::CreateEntry(packetNumber, packetCount));
}

std::unique_ptr<TSimpleIndexObject> TSimpleIndexObject::CreateFromKeyFrames(const TStreamPropertiesObject& stream,
                                                                            const TFilePropertiesObject& file,
                                                                            uint64_t interval) {
    // Smaller intervals give a step of 0 milliseconds.
    if (interval < 10000) throw ASFFormatException("Index interval %u is below one millisecond", interval);
    std::unique_ptr<TSimpleIndexObject> index(new TSimpleIndexObject());
    index->maxPacketCount_ = 1;
    index->interval_ = interval;
    index->fileId_ = file.fileId();
    // From 100-nanosecond units to the milliseconds of the key frame times: 10000000 gives 1000. A
    // step of 0 would never move t forward.
    const uint64_t step = interval / 10000;
    uint64_t t = 0;
    const auto& frames = stream.keyFrames();
    // The code after the loop uses frames.back(), which needs at least one frame.
    if (frames.empty()) throw ASFFormatException("Not enough keyframes to create index");
    for (size_t i = 0; i < frames.size(); ++i) {
        // Comes before the break so that the last frame counts too, as does a frame that gets no
        // entry.
        index->maxPacketCount_ = std::max<uint32_t>(index->maxPacketCount_, frames[i].packetCount);
        if (i + 1 == frames.size()) break;
        // t carries on from frame to frame. With frames at 0, 2500 and 5000 and a step of 1000,
        // the first gets times 0, 1000 and 2000, the second 3000 and 4000, and the last starts at
        // 5000.
        for (; t < frames[i + 1].presentationTime; t += step)
            index->addEntry(frames[i].packetNumber, frames[i].packetCount);
    }
    const TKeyFrame& last = frames.back();
    const uint64_t end = file.playDuration() > 0 ? uint64_t(file.playDuration()) / 10000 : 0;
    // Without a positive play duration end is 0, and the last frame adds no entries.
    for (; t < end; t += step) index->addEntry(last.packetNumber, last.packetCount);
    return index;
}

std::string TSimpleIndexObject::describeFields() const {
    std::string text = jqFormat(
        "File Id [128] :                   %s\r\n"
        "Index Entry Time Interval [64] :  %u\r\n"
        "Maximum Packet Count [32] :       %u\r\n"
        "Index Entries Count [32] :        %u\r\n",
        asfGuidText(fileId_), interval_, maxPacketCount_, children_.size());
    text += "\r\nTime       Pkt Number  Pkt Count\r\n";
    for (size_t k = 0; k < children_.size(); ++k)
        text += jqFormat("%10u: %s\r\n", uint64_t(k) * interval_, children_[k]->describeFields());
    return text;
}

// The field order mirrors the stream constructor, and the count comes from the list itself.
void TSimpleIndexObject::writeTo(TJQBaseStream& s) {
    TBaseHeaderObject::writeTo(s);
    s.writeGuid(fileId_);
    asfWriteQWord(s, interval_);
    asfWriteDWord(s, maxPacketCount_);
    asfWriteDWord(s, static_cast<uint32_t>(children_.size()));
    for (const auto& e : children_) static_cast<const TSimpleIndexEntry&>(*e).writeTo(s);
}

}  // namespace mosaro
