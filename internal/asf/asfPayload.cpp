/*
 * Parses the payloads of an ASF data packet by walking their headers and stepping over the media
 * bytes. The two factories share one private constructor, which reads the header using the field
 * widths the packet declares. CreateSingle then works out the data length from what is left of the
 * packet, while CreateMultiple reads it from the stream. Compressed payloads go on to
 * readSubPayloads, and other payloads are skipped in one step. Reads must follow the stream order,
 * because later steps depend on values read earlier.
 */
#include "asfPayload.h"

#include <algorithm>

#include "asfDataPacket.h"
#include "asfException.h"
#include "asfIo.h"
#include "asfLog.h"
#include "hexDump.h"
#include "jqFormat.h"
#include "textUtils.h"

namespace mosaro {

// ---- Sub-payload

TSubPayload::TSubPayload(const TPayload& payload, TJQBaseStream& s, int64_t end) : TBaseObject(s) {
    length_ = asfReadByte(s);
    asfSkip(s, length_, end);
    // The new object is not in the list yet, so size() counts the sub-payloads before it. With a
    // delta of 40 the times come out as 0, 40, 80, counted from the first sub-payload.
    presentationTime_ = static_cast<uint32_t>(payload.subPayloads().size()) * payload.presentationTimeDelta();
}

std::string TSubPayload::describeFields() const {
    return jqFormat("Length [8] :               %u\r\nPresentation Time [calc] : %u ", length_, presentationTime_);
}

// ---- Payload

TPayload::TPayload(const TAsfDataPacket& packet, TJQBaseStream& s)
    : TBaseObject(s),
      mediaObjectNumberLengthType_(packet.mediaObjectNumberLengthType()),
      offsetLengthType_(packet.offsetIntoMediaObjectLengthType()),
      replicatedDataLengthType_(packet.replicatedDataLengthType()),
      payloadLengthType_(packet.payloadLengthType()),
      hasPayloadLength_(packet.multiplePayloads()) {
    // One byte carries two fields: 0x82 means stream 2 with the key frame bit set.
    uint8_t streamByte = asfReadByte(s);
    streamNumber_ = streamByte & 0x7F;
    keyFrame_ = streamByte & 0x80;
    mediaObjectNumber_ = asfReadByLengthType(s, mediaObjectNumberLengthType_);
    offsetIntoMediaObject_ = asfReadByLengthType(s, offsetLengthType_);
    replicatedDataLength_ = asfReadByLengthType(s, replicatedDataLengthType_);
    // A replicated length of exactly 1 marks a compressed payload. The offset field then holds the
    // presentation time, so it is moved there and the offset is reset to 0; the single replicated
    // byte is the time step between sub-payloads.
    if (replicatedDataLength_ == 1) {
        compressed_ = true;
        presentationTime_ = offsetIntoMediaObject_;
        offsetIntoMediaObject_ = 0;
        presentationTimeDelta_ = asfReadByte(s);
    } else if (replicatedDataLength_ >= 2) {
        mediaObjectSize_ = asfReadDWord(s);
        presentationTime_ = asfReadDWord(s);
        // The object size and time above take the first 8 replicated bytes, so a length of 14
        // leaves 6 extra.
        if (replicatedDataLength_ > 8)
            extraReplicatedData_ = asfReadBytes(s, replicatedDataLength_ - 8, packet.packetEnd());
    }
}

void TPayload::readSubPayloads(TJQBaseStream& s, int64_t end, bool limited) {
    int64_t start = s.position();
    // Even an empty sub-payload uses up its length byte, so the position moves on in each round.
    while (s.position() < end) {
        subPayloads_.push_back(std::make_unique<TSubPayload>(*this, s, end));
        // The test comes after the push, so it is the eleventh sub-payload that ends the loop.
        if (limited && subPayloads_.size() > kMaxSubPayloads) {
            asfWarning(jqFormat("Too many subpayloads. Pos at start %d, pos now %d, position %d, payloadLength %d",
                                start, s.position(), offset_, payloadLength_));
            // The rest of the payload is skipped unread.
            asfSkip(s, end - s.position(), end);
            break;
        }
    }
}

std::unique_ptr<TPayload> TPayload::CreateSingle(const TAsfDataPacket& packet, TJQBaseStream& s) {
    std::unique_ptr<TPayload> p(new TPayload(packet, s));
    int64_t dataEnd = packet.packetEnd() - packet.paddingLength();
    if (p->compressed_) {
        p->readSubPayloads(s, std::min(dataEnd, packet.packetEnd()), false);
    } else {
        // A lone payload has no length field, so its length is the remainder. A 3200-byte packet
        // with 12 bytes of header, 20 of padding and a 15-byte payload header leaves 3153.
        p->payloadLength_ =
            int64_t(packet.packetSize()) - packet.intrinsicSize() - packet.paddingLength() - p->intrinsicSize();
        if (p->payloadLength_ < 0)
            throw ASFFormatException("Payload at %d has a negative length %d", p->offset_, p->payloadLength_);
        asfSkip(s, p->payloadLength_, packet.packetEnd());
    }
    return p;
}

std::unique_ptr<TPayload> TPayload::CreateMultiple(const TAsfDataPacket& packet, TJQBaseStream& s) {
    std::unique_ptr<TPayload> p(new TPayload(packet, s));
    p->payloadLength_ = asfReadByLengthType(s, p->payloadLengthType_);
    // Returns with the stream still just behind the payload header, so a caller has to check
    // isLongPayload() before reading on.
    if (p->payloadLength_ > kLongPayload) {
        asfWarning(jqFormat("Long Payload: %d", p->payloadLength_));
        p->longPayload_ = true;
        return p;
    }
    // Checked before the sub-payload loop, whose end is computed from this length.
    asfRequire(s, p->payloadLength_, packet.packetEnd());
    if (p->compressed_)
        p->readSubPayloads(s, s.position() + p->payloadLength_, true);
    else
        asfSkip(s, p->payloadLength_, packet.packetEnd());
    return p;
}

// The 1 is the stream number byte. The length field counts only for payloads from a
// multiple-payload packet.
int64_t TPayload::intrinsicSize() const {
    return asfLengthTypeBytes(mediaObjectNumberLengthType_) + asfLengthTypeBytes(offsetLengthType_) +
           asfLengthTypeBytes(replicatedDataLengthType_) + replicatedDataLength_ + 1 +
           (hasPayloadLength_ ? asfLengthTypeBytes(payloadLengthType_) : 0);
}

int64_t TPayload::totalSize() const {
    // Compressed payloads from CreateSingle never had a length set. The sum is stored in the
    // mutable field, so payloadLength() returns 0 until this has run, and later calls reuse the
    // sum.
    if (compressed_ && payloadLength_ == 0)
        for (const auto& sp : subPayloads_) payloadLength_ += sp->totalSize();
    return intrinsicSize() + payloadLength_;
}

std::string TPayload::describeFields() const {
    return jqFormat(
        "IsKeyFrame [1] :                   %s\r\n"
        "Stream Number [7] :                %u\r\n"
        "Compressed [1] :                   %s\r\n"
        "  Subpayload count [calc] :        %u\r\n"
        "Media Object Number [%s] :         %u\r\n"
        "Offset Into Media Object [%s] :    %u\r\n"
        "Replicated Data Length [%s] :      %u\r\n"
        "  Media Object Length [32] :       %u\r\n"
        "  Media Object Pres Time ms [32] : %u\r\n"
        "Payload length [%s] :           %u\r\n"
        "Extra Replicated Data [%u] :\r\n%s",
        boolToText(keyFrame_), streamNumber_, boolToText(compressed_), subPayloads_.size(),
        asfLengthTypeText(mediaObjectNumberLengthType_), mediaObjectNumber_, asfLengthTypeText(offsetLengthType_),
        offsetIntoMediaObject_, asfLengthTypeText(replicatedDataLengthType_), replicatedDataLength_, mediaObjectSize_,
        presentationTime_, asfLengthTypeText(payloadLengthType_), static_cast<uint32_t>(payloadLength_ - 8),
        replicatedDataLength_, hexDump(extraReplicatedData_));
}

}  // namespace mosaro
