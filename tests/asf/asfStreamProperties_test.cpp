// Stream Properties with their type-specific data, and Extended Stream
// Properties with names, payload extension systems and an embedded object.
#include <gtest/gtest.h>

#include "asfException.h"
#include "asfExtendedStreamProperties.h"
#include "asfFactory.h"
#include "asfStreamProperties.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// Parses through the factory, so the GUID in the bytes picks the class, and the cast checks that
// choice. The source stream is gone once this returns, so the tests use the object without it.
template <typename T>
std::unique_ptr<T> read(const Bytes& bytes) {
    auto s = streamOf(bytes);
    auto o = createAsfObject(*s);
    auto* t = dynamic_cast<T*>(o.get());
    EXPECT_NE(t, nullptr);
    // The base pointer gives up ownership before the typed pointer takes it; with two owners the
    // object would be deleted twice.
    o.release();
    return std::unique_ptr<T>(t);
}

// The fixed fields take 18 bytes. The last of them, at offset 16, is the length of the codec data
// that follows.
Bytes audioFormat(const Bytes& codecData) {
    return B().u16(0x161).u16(2).u32(44100).u32(16000).u16(742).u16(16).u16(codecData.size()).raw(codecData);
}

TEST(AsfStreamProperties, EveryStreamTypeReadsAndWritesBack) {
    // A type with no media class of its own, so its data has to survive the round trip as unknown
    // bytes.
    const TGUID other = asfguid::make(0x3AFB65E2, 0x47EF, 0x40F2, 0xAC, 0x2C, 0x70, 0xA9, 0x0D, 0x71, 0xD3, 0x43);
    struct Case {
        TGUID type;
        Bytes data;
        const char* className;
    } cases[] = {
        {asfguid::AudioMedia, audioFormat(B().u32(0x01020304)), "TAudioMediaTypeObject"},
        {asfguid::VideoMedia, videoFormat(), "TVideoMediaTypeObject"},
        {asfguid::JfifMedia, B().u32(64).u32(48).u32(0), "TJFIFMediaTypeObject"},
        {asfguid::CommandMedia, {}, "TCommandMediaTypeObject"},
        {other, B().u32(0xCAFEBABE).u8(1), "TUnknownMediaTypeObject"},
    };
    for (const auto& c : cases) {
        Bytes bytes = streamProperties(c.type, c.data, 1, B().u16(0xEC));
        auto sp = read<TStreamPropertiesObject>(bytes);
        EXPECT_STREQ(sp->mediaObject().className(), c.className);
        // Type-specific data has no GUID or size of its own; its size is exactly the length given
        // by the enclosing object, which is 0 for the command type.
        EXPECT_EQ(sp->mediaObject().totalSize(), int64_t(c.data.size()));
        // 24 header bytes, 54 bytes of fixed fields and 2 bytes of error correction data. The
        // media object is counted as a child and not here, so the figure is the same for every
        // type.
        EXPECT_EQ(sp->intrinsicSize(), 80);
        EXPECT_EQ(sp->children().size(), 1u);
        EXPECT_EQ(written(*sp), bytes) << c.className;
    }
}

// The low 7 bits hold the stream number, the next 8 the reserved flags and the top bit the
// encrypted flag. 0x8005 therefore gives number 5, reserved 0 and encrypted.
TEST(AsfStreamProperties, FlagsSplitIntoNumberReservedAndEncrypted) {
    Bytes bytes = streamProperties(asfguid::VideoMedia, videoFormat(), 0x8005);
    auto sp = read<TStreamPropertiesObject>(bytes);
    EXPECT_EQ(sp->streamNumber(), 5);
    EXPECT_EQ(sp->reservedFlags(), 0);
    EXPECT_TRUE(sp->encrypted());
    EXPECT_EQ(written(*sp), bytes);

    // All reserved bits set and the top bit clear: 0x7F82 & 0x7F is 2, and 0x7F82 >> 7 is 0xFF.
    auto reserved = read<TStreamPropertiesObject>(streamProperties(asfguid::VideoMedia, videoFormat(), 0x7F82));
    EXPECT_EQ(reserved->streamNumber(), 2);
    EXPECT_EQ(reserved->reservedFlags(), 0xFF);
    EXPECT_FALSE(reserved->encrypted());
}

TEST(AsfStreamProperties, AudioDumpWithoutCodecData) {
    auto sp = read<TStreamPropertiesObject>(streamProperties(asfguid::AudioMedia, audioFormat({}), 2));
    auto& audio = dynamic_cast<TAudioMediaTypeObject&>(sp->mediaObject());
    EXPECT_EQ(audio.describeFields(),
              "Codec ID / Format Tag [16] :       353\r\n"
              "Number of Channels [16] :          2\r\n"
              "Samples per sec [32] :             44100\r\n"
              "Avg bytes/sec [32] :               16000\r\n"
              "Block Alignment [16] :             742\r\n"
              "Bits Per Sample [16] :             16\r\n"
              "Codec-Specific data [0] : \r\n<No Data>");
    // The media object starts right after the 24 header bytes and 54 bytes of fixed fields, at
    // offset 78.
    EXPECT_EQ(audio.describe(), "TAudioMediaTypeObject \r\n18 bytes (18 inrinsic) @ offset 0x004E (78)");
    // Key frames are not read from the object's bytes; they are added here so that the dump has
    // something to list.
    sp->keyFrames().push_back(TKeyFrame{3100, 0, 0, 1, 2});
    sp->keyFrames().push_back(TKeyFrame{4100, 0, 9, 1, 2});
    std::string dump = sp->describeFields();
    EXPECT_NE(dump.find("                              TAudioMediaTypeObject\r\n"), std::string::npos);
    EXPECT_NE(dump.find("Stream Number [7] :           2\r\n"), std::string::npos);
    // The media dump ends without a line break when there is no codec data, so the next label
    // follows directly on the same line.
    EXPECT_NE(dump.find("Codec-Specific data [0] : \r\n<No Data>Error Correction Data: [var] : \r\n<No Data>\r\n"),
              std::string::npos);
    // Taking everything from the last "Iframes" to the end also proves that nothing comes after
    // the key frame times.
    EXPECT_EQ(dump.substr(dump.rfind("Iframes")), "Iframes [calc] : 3100 4100 ");
}

TEST(AsfStreamProperties, TypeSpecificDataNotFillingItsLengthFails) {
    Bytes jfif = B().u32(64).u32(48).u32(0).u8(0);  // one byte more than its fields
    // The declared length is taken from the data, so it says 13 while the JFIF fields use up only
    // 12.
    auto s = streamOf(streamProperties(asfguid::JfifMedia, jfif, 1));
    try {
        createAsfObject(*s);
        FAIL();
    } catch (const ASFFormatException& e) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test that ignores the positions later in the message.
        EXPECT_EQ(std::string(e.what()).rfind("Object TJFIFMediaTypeObject did not match its declared size", 0), 0u);
    }
    // Codec data longer than the type-specific data is refused before it is read.
    Bytes audio = audioFormat({});
    // Offset 16 is the low byte of the codec data length, so 255 bytes are now announced and none
    // follow.
    audio[16] = 0xFF;
    auto t = streamOf(streamProperties(asfguid::AudioMedia, audio, 1));
    EXPECT_THROW(createAsfObject(*t), ASFFormatException);
}

// Media data carries no size field, so Create cannot find out its extent from the stream and
// refuses to go on without a length.
TEST(AsfStreamProperties, StreamSpecificDataNeedsALength) {
    TJQMemoryStream s;
    try {
        TStreamSpecificObject::Create(s);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Need to pass a length to stream specific object constructor");
    }
}

const TGUID kExtensionId = asfguid::make(0x399595EC, 0x8667, 0x4E2D, 0x8F, 0xDB, 0x98, 0x81, 0x4C, 0xE7, 0x6C, 0x1E);

// The fixed part is 88 bytes including the object header. Names, extension systems and the
// optional embedded object follow in that order, and the reader relies on the counts to find where
// each group ends.
Bytes extendedStreamProperties(const std::vector<std::pair<int, std::string>>& names, bool withStreamProperties) {
    B content;
    content.u64(0).u64(60000).u32(64000).u32(3000).u32(3000).u32(64000).u32(3000).u32(3000).u32(6000).u32(2);
    // The closing 2 is the number of extension systems and must match the two written below.
    content.u16(1).u16(0).u64(666667).u16(names.size()).u16(2);
    // The length is in bytes and includes the terminator: "Main" gives 2 * 4 + 2 = 10, and 14 with
    // the index and length fields.
    for (const auto& [index, name] : names) content.u16(index).u16(2 * name.size() + 2).wideZ(name);
    content.guid(kExtensionId).u16(8).u32(0);
    // Both systems use the same ID, so they have to be kept as separate list items and not merged
    // by GUID. This one carries three info bytes, the other none.
    content.guid(kExtensionId).u16(0xFFFF).u32(3).u8(1).u8(2).u8(3);
    if (withStreamProperties) content.raw(streamProperties(asfguid::VideoMedia, videoFormat(), 1));
    return object(asfguid::ExtendedStreamProperties, content);
}

TEST(AsfExtendedStreamProperties, NamesSystemsAndEmbeddedStreamProperties) {
    Bytes bytes = extendedStreamProperties({{0, "Main"}, {1, "Zweit"}}, true);
    auto esp = read<TExtendedStreamPropertiesObject>(bytes);
    ASSERT_EQ(esp->streamNames().size(), 2u);
    EXPECT_EQ(esp->streamNames()[1].second, u"Zweit");
    ASSERT_EQ(esp->payloadExtensionSystems().size(), 2u);
    EXPECT_EQ(esp->payloadExtensionSystems()[1].info(), (Bytes{1, 2, 3}));
    ASSERT_EQ(esp->children().size(), 1u);
    ASSERT_NE(esp->streamProperties(), nullptr);
    EXPECT_EQ(esp->streamProperties()->streamNumber(), 1);
    // Fixed part, two names, then two extension systems of 22 and 22 + 3 bytes. The embedded
    // Stream Properties counts as a child and is left out.
    EXPECT_EQ(esp->intrinsicSize(), 88 + 14 + 16 + 22 + 25);
    EXPECT_EQ(written(*esp), bytes);

    std::string dump = esp->describeFields();
    EXPECT_NE(dump.find("Average Time Per Frame [64] :            666667\r\n"), std::string::npos);
    EXPECT_NE(dump.find("Stream Names:\r\n    0: Main\r\n    1: Zweit\r\nPayload extensions:\r\n"
                        "    {399595EC-8667-4E2D-8FDB-98814CE76C1E} size 8\r\n<No Data>\r\n"
                        "    {399595EC-8667-4E2D-8FDB-98814CE76C1E} size 65535\r\n0000:0000: 01 02 03"),
              std::string::npos);

    auto bare = read<TExtendedStreamPropertiesObject>(extendedStreamProperties({}, false));
    EXPECT_TRUE(bare->children().empty());
    EXPECT_EQ(bare->streamProperties(), nullptr);
}

// A repeated language ID index keeps the later name in its place; the object
// is then smaller than it declares, and its write fails before any byte.
TEST(AsfExtendedStreamProperties, RepeatedLanguageIndexAndTheWriteSizeCheck) {
    // Reading succeeds because all declared bytes are consumed. Dropping "One" then leaves the
    // object 12 bytes short: 4 for index and length, 8 for the text with its terminator.
    auto esp =
        read<TExtendedStreamPropertiesObject>(extendedStreamProperties({{3, "One"}, {4, "B"}, {3, "Two"}}, false));
    ASSERT_EQ(esp->streamNames().size(), 2u);
    EXPECT_EQ(esp->streamNames()[0], std::make_pair(uint16_t(3), std::u16string(u"Two")));
    TJQMemoryStream out;
    try {
        esp->writeTo(out);
        FAIL();
    } catch (const ASFFormatException& e) {
        EXPECT_STREQ(e.what(), "something wrong with size calculation");
    }
    EXPECT_EQ(out.size(), 0);
}

TEST(AsfExtendedStreamProperties, EmbeddedObjectMustFit) {
    Bytes bytes = extendedStreamProperties({}, true);
    // Byte 16 is the low byte of the size field, just after the GUID. The full size is 228, so
    // taking 4 away needs no borrow from the next byte.
    bytes[16] -= 4;  // the object now ends inside its embedded Stream Properties
    auto s = streamOf(bytes);
    EXPECT_THROW(createAsfObject(*s), ASFFormatException);
}

}  // namespace
}  // namespace mosaro
