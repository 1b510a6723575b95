// Data packets, payloads and sub-payloads, and the scan that collects the key
// frames of every stream. Packets are hand-built: error correction data
// 82 00 00, then property flags 0x5D (replicated data length a byte, offset
// into media object 32 bits, media object number a byte).
#include <gtest/gtest.h>

#include "asfDataObject.h"
#include "asfException.h"
#include "asfFactory.h"
#include "asfLog.h"
#include "asfPayload.h"
#include "asfStreamProperties.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// Small enough to work out positions by hand: the data object's header takes 50 bytes, so packet
// n, counted from 0, starts at 50 + 100 x n.
constexpr uint32_t kPacketSize = 100;

struct Payload {
    int stream = 1;
    bool key = false;
    uint32_t offset = 0;  // into the media object; the presentation time when compressed
    uint32_t time = 0;
    Bytes data;  // the payload data (sub-payloads when compressed)
    bool compressed = false;
    uint8_t delta = 0;
};

// The stream byte carries the key flag in its top bit. A replicated data length of 1 marks a
// compressed payload and is followed by the delta, 8 bytes in all; otherwise 8 bytes of replicated
// data follow, ending with the time, which makes 15.
Bytes payloadHeader(const Payload& p) {
    B b;
    b.u8(p.stream | (p.key ? 0x80 : 0)).u8(1).u32(p.offset);
    if (p.compressed)
        b.u8(1).u8(p.delta);
    else
        b.u8(8).u32(5000).u32(p.time);
    return b;
}

// A packet of kPacketSize bytes. Multiple payloads carry 16-bit lengths
// (32-bit with wideLengths); a single payload fills the packet up to the padding.
Bytes packet(const std::vector<Payload>& payloads, bool multiple, int paddingType = 0, uint32_t padding = 0,
             uint32_t sendTime = 0, bool wideLengths = false, uint32_t forcedLength = 0) {
    B b;
    // Bit 0 of the flags announces multiple payloads and the padding length type starts at bit 3:
    // type 1 writes one byte, type 2 two, type 0 none.
    b.u8(0x82).u8(0).u8(0).u8((multiple ? 1 : 0) | paddingType << 3).u8(0x5D);
    if (paddingType == 1) b.u8(padding);
    if (paddingType == 2) b.u16(padding);
    b.u32(sendTime).u16(40);
    // The low bits hold the payload count, the top two the width of the length fields: 0x80 for 16
    // bits, 0xC0 for 32.
    if (multiple) b.u8((wideLengths ? 0xC0 : 0x80) | payloads.size());
    for (const auto& p : payloads) {
        b.raw(payloadHeader(p));
        if (multiple) {
            // forcedLength replaces the true length of every payload, which lets a test claim more
            // data than is there.
            uint32_t length = forcedLength ? forcedLength : p.data.size();
            wideLengths ? b.u32(length) : b.u16(length);
        }
        b.raw(p.data);
    }
    if (b.size() < kPacketSize) b.zeros(kPacketSize - b.size());
    b.bytes.resize(kPacketSize);
    return b;
}

// Sizes the data so that the packet comes to exactly 100 bytes: 100 - 11 - 15 = 74 without
// padding, 100 - 12 - 15 - 10 = 63 with 10 bytes of it. The same padding must be passed to packet
// for the sum to hold.
Payload single(int stream, bool key, uint32_t offset, uint32_t time, size_t padding = 0) {
    // Packet header 11 bytes (12 with an 8-bit padding length), payload header 15.
    size_t header = padding ? 12 : 11;
    return Payload{stream, key, offset, time, Bytes(kPacketSize - header - 15 - padding, 0xAA)};
}

// The 24-byte object header, the GUID, the 64-bit count and the 16-bit field make 50 bytes, with
// the count at bytes 40 to 47, where MalformedPacketsFail patches it.
Bytes dataObject(const std::vector<Bytes>& packets) {
    B content;
    content.guid(asfguid::Zero).u64(packets.size()).u16(0x101);
    for (const auto& p : packets) content.raw(p);
    return object(asfguid::Data, content);
}

struct Scan {
    std::vector<std::unique_ptr<TStreamPropertiesObject>> streams;
    std::unique_ptr<TDataObject> data;
};

// Hands the scan plain pointers to the stream objects, in which it records the key frames. The
// objects live on the heap, so the pointers hold while the vector grows.
Scan scan(const Bytes& dataBytes, const std::vector<int>& streamNumbers = {1},
          const TAsfProgressCallback& progress = {}) {
    Scan result;
    std::vector<TStreamPropertiesObject*> list;
    for (int n : streamNumbers) {
        auto s = streamOf(streamProperties(asfguid::VideoMedia, videoFormat(), n));
        AsfObjectHeader h = readAsfObjectHeader(*s);
        result.streams.push_back(std::make_unique<TStreamPropertiesObject>(*s, h));
        list.push_back(result.streams.back().get());
    }
    auto s = streamOf(dataBytes);
    AsfObjectHeader h = readAsfObjectHeader(*s);
    result.data = TDataObject::CreateScanning(*s, true, list, progress, kPacketSize, h);
    EXPECT_TRUE(s->eof());
    return result;
}

// Gives the message of an ASFFormatException; any other exception escapes and fails the test.
std::string scanFailure(const Bytes& dataBytes, uint32_t packetSize = kPacketSize) {
    auto s = streamOf(dataBytes);
    AsfObjectHeader h = readAsfObjectHeader(*s);
    try {
        TDataObject::CreateScanning(*s, false, {}, {}, packetSize, h);
    } catch (const ASFFormatException& e) {
        return std::string(e.what());
    }
    return "no failure";
}

// Collects warnings while it lives and puts the previous sink back at the end, also when an ASSERT
// leaves the test early. Create it before the scan whose warnings are wanted.
class CapturedWarnings {
public:
    CapturedWarnings() {
        previous_ = setAsfWarningSink([this](const std::string& t) { lines.push_back(t); });
    }
    ~CapturedWarnings() { setAsfWarningSink(previous_); }
    std::vector<std::string> lines;

private:
    AsfWarningSink previous_;
};

TEST(AsfDataPacket, SinglePayloadFillsThePacketUpToItsPadding) {
    Scan r = scan(dataObject({packet({single(1, false, 0, 0, 10)}, false, 1, 10)}));
    const auto& pk = *r.data->packets().at(0);
    ASSERT_EQ(pk.payloads().size(), 1u);
    EXPECT_EQ(pk.intrinsicSize(), 12);
    EXPECT_EQ(pk.payloads()[0]->intrinsicSize(), 15);
    EXPECT_EQ(pk.payloads()[0]->payloadLength(), 63);
    EXPECT_EQ(pk.totalSize(), 100);
    EXPECT_EQ(pk.paddingLength(), 10);
    ASSERT_NE(pk.errorCorrection(), nullptr);
    EXPECT_EQ(pk.errorCorrection()->totalSize(), 3);
    std::string dump = pk.describeFields();
    EXPECT_EQ(dump.rfind("Multiple Payloads Present [1] : false\r\nError Correction Present [1] :  true\r\n"
                         "Packet Length [--] :            0\r\nSequence  [--] :                0\r\n"
                         "Padding Length [ 8] :           10\r\n",
                         0),
              0u);
    EXPECT_NE(dump.find("Off Into M Obj Len Type [2] :   3 (should be 3, pres time if compressed)\r\n"),
              std::string::npos);
    EXPECT_EQ(pk.describe(), "TAsfDataPacket \r\n100 bytes (12 inrinsic) @ offset 0x0032 (50):\r\n<No Data>");
}

// Payloads that stop short of a packet without padding: the packet still ends
// at its size, and sizing it turns the rest into padding.
TEST(AsfDataPacket, ShortPayloadsWithoutPaddingEndAtThePacketSize) {
    Payload a{1, false, 0, 0, Bytes(10, 1)};
    Payload b{1, false, 10, 0, Bytes(10, 2)};
    Scan r = scan(dataObject({packet({a, b}, true), packet({a}, true)}));
    ASSERT_EQ(r.data->packets().size(), 2u);
    const auto& pk = *r.data->packets()[0];
    EXPECT_EQ(pk.payloads().size(), 2u);
    EXPECT_EQ(pk.payloads()[1]->offsetIntoMediaObject(), 10u);
    // Must be read before totalSize, which does the sizing and changes the padding of this same
    // packet object.
    EXPECT_EQ(pk.paddingLength(), 0);
    EXPECT_EQ(pk.totalSize(), 100);
    // 100 - 11 - 1 - 2 x 27 = 34 bytes left: an 8-bit padding length of 33.
    EXPECT_EQ(pk.paddingLengthType(), 1);
    EXPECT_EQ(pk.paddingLength(), 33);
    // The dump line sizes the packet first, so its intrinsic size counts the
    // padding length that sizing added.
    EXPECT_EQ(r.data->packets()[1]->describe(),
              "TAsfDataPacket \r\n100 bytes (12 inrinsic) @ offset 0x0096 (150):\r\n<No Data>");
}

TEST(AsfDataPacket, CompressedPayloadsListTheirSubPayloads) {
    // Three sub-payloads, each a length byte and that many zeros: 12 bytes for length 3, 15 for
    // length 4.
    auto subPayloads = [](uint8_t len) { return B().u8(len).zeros(len).u8(len).zeros(len).u8(len).zeros(len); };
    Payload a{1, true, 500, 0, subPayloads(3), true, 40};
    Payload b{2, false, 620, 0, subPayloads(4), true, 25};
    Scan r = scan(dataObject({packet({a, b}, true)}), {1, 2});
    const auto& pk = *r.data->packets().at(0);
    ASSERT_EQ(pk.payloads().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const TPayload& p = *pk.payloads()[i];
        EXPECT_TRUE(p.compressed());
        // The field that otherwise holds the offset carries the presentation time here, so the
        // offset reads as 0.
        EXPECT_EQ(p.offsetIntoMediaObject(), 0u);
        ASSERT_EQ(p.subPayloads().size(), 3u);
        uint32_t delta = i == 0 ? 40 : 25;
        EXPECT_EQ(p.presentationTime(), i == 0 ? 500u : 620u);
        // Sub-payload times count from 0 and not from the payload's own time: 0, 40, 80 and 0, 25,
        // 50.
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(p.subPayloads()[k]->presentationTime(), k * delta);
        EXPECT_EQ(p.totalSize(), p.intrinsicSize() + p.payloadLength());
    }
    EXPECT_EQ(pk.payloads()[1]->subPayloads()[2]->describeFields(),
              "Length [8] :               4\r\nPresentation Time [calc] : 50 ");
    std::string dump = pk.payloads()[0]->describeFields();
    EXPECT_NE(dump.find("Compressed [1] :                   true\r\n  Subpayload count [calc] :        3\r\n"),
              std::string::npos);
    // The compressed payload's key frame is taken at time 0.
    ASSERT_EQ(r.streams[0]->keyFrames().size(), 1u);
    EXPECT_EQ(r.streams[0]->keyFrames()[0].presentationTime, 0u);
}

// The first three packets carry one key frame in pieces at offsets 0, 50 and 100, hence a count of
// 3 with the number and send time of the first. The non-key payload at 1500 adds nothing, and
// offset 0 at 2000 starts a new frame.
TEST(AsfDataObject, KeyFrameSpanningPacketsCountsThem) {
    Scan r = scan(dataObject({
        packet({single(1, true, 0, 1000)}, false, 0, 0, 900),
        packet({single(1, true, 50, 1000)}, false),
        packet({single(1, true, 100, 1000)}, false),
        packet({single(1, false, 0, 1500)}, false),
        packet({single(1, true, 0, 2000)}, false, 0, 0, 1950),
    }));
    const auto& k = r.streams[0]->keyFrames();
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].presentationTime, 1000u);
    EXPECT_EQ(k[0].sendTime, 900u);
    EXPECT_EQ(k[0].packetNumber, 0u);
    EXPECT_EQ(k[0].packetCount, 3);
    EXPECT_EQ(k[1].packetNumber, 4u);
    EXPECT_EQ(k[1].packetCount, 1);
    EXPECT_EQ(k[1].streamNumber, 1);
    EXPECT_NE(r.streams[0]->describeFields().find("Iframes [calc] : 1000 2000 "), std::string::npos);
}

// Key frames are kept per stream: streams 1 and 3 interleave, stream 7 has no
// Stream Properties object and is ignored.
TEST(AsfDataObject, KeyFramesArePerStream) {
    Payload v0{1, true, 0, 0, Bytes(5)};
    Payload a0{3, true, 0, 0, Bytes(5)};
    Payload x0{7, true, 0, 0, Bytes(5)};
    Payload v1{1, true, 5, 0, Bytes(5)};
    Payload a1{3, true, 0, 40, Bytes(5)};
    // In the second packet stream 3 comes before the rest of stream 1's frame, so a continuation
    // has to be matched to its own stream. Offset 5 extends stream 1's frame to two packets, while
    // offset 0 at time 40 starts a second one for stream 3.
    Scan r = scan(dataObject({packet({v0, a0, x0}, true), packet({a1, v1}, true)}), {1, 3});
    const auto& video = r.streams[0]->keyFrames();
    const auto& audio = r.streams[1]->keyFrames();
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].packetCount, 2);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[1].presentationTime, 40u);
    EXPECT_EQ(audio[1].packetNumber, 1u);
}

TEST(AsfDataObject, ProgressAfterEveryPacket) {
    std::vector<Bytes> packets(100, packet({single(1, false, 0, 0)}, false));
    std::vector<int> told;
    Scan r = scan(dataObject(packets), {1}, [&](const std::string& text, int percent) {
        EXPECT_EQ(text, "Scanning data");
        told.push_back(percent);
    });
    ASSERT_EQ(told.size(), 100u);
    EXPECT_EQ(told.front(), 5);
    EXPECT_EQ(told.back(), 94);
}

TEST(AsfDataObject, HeaderOnlyAndWrittenHeader) {
    Bytes bytes = dataObject({packet({single(1, false, 0, 0)}, false), packet({single(1, false, 0, 0)}, false)});
    auto s = streamOf(bytes);
    AsfObjectHeader h = readAsfObjectHeader(*s);
    // Reads the 50 header bytes and leaves the packets unread; the total still includes them, from
    // the packet count: 50 + 2 x 100 = 250.
    auto d = TDataObject::CreateHeaderOnly(*s, kPacketSize, h);
    EXPECT_EQ(d->declaredSize(), 50);
    EXPECT_EQ(d->totalSize(), 250);
    EXPECT_EQ(s->position(), 50);
    TJQMemoryStream out;
    d->writeHeader(out);
    EXPECT_EQ(bytesOf(out), Bytes(bytes.begin(), bytes.begin() + 50));
    EXPECT_EQ(d->describeFields(),
              " FileId [128] :          {00000000-0000-0000-0000-000000000000}\r\n"
              " TotalDataPackets [64] : 2\r\n Reserved [16] :         257");
    // Through the factory: offset and size only.
    s->rewind();
    // The factory stops after the 24-byte object header, so the declared size is the 250 stored
    // there and not the 50 of the header-only object.
    auto f = createAsfObject(*s);
    EXPECT_STREQ(f->className(), "TDataObject");
    EXPECT_EQ(f->declaredSize(), 250);
    EXPECT_EQ(s->position(), 24);
}

TEST(AsfDataPacket, OpaqueErrorCorrectionDataEndsThePacket) {
    // 0x92 is the usual 0x82 with bit 0x10 set, for opaque data. 0x21 splits into type 1 (low
    // half) and number 2 (high half), and 7 is the cycle. The other 97 bytes yield no payloads,
    // yet the next packet is found at its usual place.
    Bytes opaque = B().u8(0x92).u8(0x21).u8(7).zeros(kPacketSize - 3);
    Scan r = scan(dataObject({opaque, packet({single(1, true, 0, 0)}, false)}));
    const auto& pk = *r.data->packets()[0];
    EXPECT_TRUE(pk.payloads().empty());
    EXPECT_TRUE(pk.errorCorrection()->opaqueData());
    EXPECT_EQ(pk.errorCorrection()->type(), 1);
    EXPECT_EQ(pk.errorCorrection()->number(), 2);
    EXPECT_EQ(pk.errorCorrection()->cycle(), 7);
    EXPECT_EQ(r.data->packets()[1]->payloads().size(), 1u);
    EXPECT_EQ(r.streams[0]->keyFrames().size(), 1u);
}

// The claimed length of 100001 gives a warning instead of an exception. Reading stops at the first
// of the two payloads, hence a single warning, and resumes at the next packet, as its key frame
// shows.
TEST(AsfDataPacket, LongPayloadIsReportedAndTheNextPacketRead) {
    CapturedWarnings warnings;
    Payload big{1, false, 0, 0, Bytes(4)};
    Scan r =
        scan(dataObject({packet({big, big}, true, 0, 0, 0, true, 100001), packet({single(1, true, 0, 0)}, false)}));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "Long Payload: 100001");
    EXPECT_TRUE(r.data->packets()[0]->payloads()[0]->isLongPayload());
    EXPECT_EQ(r.data->packets()[0]->payloads().size(), 1u);
    EXPECT_EQ(r.streams[0]->keyFrames().size(), 1u);
}

TEST(AsfDataPacket, TooManySubPayloadsAreCutAndTheirPayloadSkipped) {
    CapturedWarnings warnings;
    B subs;
    // 14 sub-payloads of 2 bytes make 28. The packet header and count byte end at 62, the payload
    // header and its length at 72, and 11 sub-payloads later the position is 94. The next payload
    // starts at 72 + 28 = 100, so the 6 bytes between must be skipped.
    for (int i = 0; i < 14; ++i) subs.u8(1).u8(0);
    Payload many{1, false, 0, 0, subs, true, 10};
    Payload after{1, false, 0, 0, Bytes(3)};
    Scan r = scan(dataObject({packet({many, after}, true)}));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_EQ(warnings.lines[0], "Too many subpayloads. Pos at start 72, pos now 94, position 62, payloadLength 28");
    const auto& pk = *r.data->packets()[0];
    EXPECT_EQ(pk.payloads()[0]->subPayloads().size(), 11u);
    ASSERT_EQ(pk.payloads().size(), 2u);
    EXPECT_EQ(pk.payloads()[1]->payloadLength(), 3);
}

TEST(AsfDataObject, MalformedPacketsFail) {
    Payload p = single(1, false, 0, 0);
    Bytes onePacket = dataObject({packet({p}, false)});
    // A packet size below the packet's own header.
    EXPECT_EQ(scanFailure(B().raw(dataObject({Bytes(7, 0)})).zeros(8), 7),
              "Packet at 50 is smaller than its header: 7 bytes");
    // Padding larger than what is left for the payload.
    EXPECT_EQ(scanFailure(dataObject({packet({single(1, false, 0, 0, 1)}, false, 1, 200)})),
              "Payload at 62 has a negative length -127");
    // More packets than the object holds.
    Bytes tooMany = onePacket;
    // This is the low byte of the count: two packets need 200 bytes where the object holds 100.
    tooMany[40] = 2;
    EXPECT_EQ(scanFailure(tooMany), "200 bytes wanted at 50, but only 100 are left");
    // A packet count whose size overflows.
    Bytes huge = onePacket;
    // The count becomes 2^64 - 1, and 100 times that does not fit 64 bits, so the count must be
    // refused before a wrapped product is relied on.
    for (int i = 40; i < 48; ++i) huge[i] = 0xFF;
    EXPECT_EQ(scanFailure(huge).rfind("18446744073709551615 data packets of 100 bytes are too many", 0), 0u);
    // A payload running past its packet.
    Payload longer{1, false, 0, 0, Bytes(10)};
    // The data starts at 50 + 11 + 1 + 15 + 2 = 79 and the packet ends at 150, which leaves 71.
    EXPECT_EQ(scanFailure(dataObject({packet({longer}, true, 0, 0, 0, false, 90)})),
              "90 bytes wanted at 79, but only 71 are left");
}

TEST(AsfDataPacket, RawPacketKeepsItsBytes) {
    Bytes bytes = packet({single(1, false, 0, 0)}, false);
    auto s = streamOf(bytes);
    // With true as the second argument the packet keeps everything after its 11-byte header as raw
    // bytes, 89 here, and parses no payloads.
    TAsfDataPacket pk(*s, true, kPacketSize);
    EXPECT_TRUE(pk.payloads().empty());
    EXPECT_EQ(pk.rawData(), Bytes(bytes.begin() + 11, bytes.end()));
    EXPECT_EQ(s->position(), 100);
    // The bytes are the payload header: stream 1 without the key flag, media object 1, a 32-bit
    // offset of 0, replicated length 8, then 0x88, the low byte of 5000 (0x1388).
    EXPECT_NE(pk.describe().find(":\r\n0000:0000: 01 01 00 00 00 00 08 88"), std::string::npos);
}

}  // namespace
}  // namespace mosaro
