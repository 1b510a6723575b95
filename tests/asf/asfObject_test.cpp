// The object model: object headers, the factory, raw and unknown objects,
// size checks and the limits on what a file can make the reader allocate.
#include <gtest/gtest.h>

#include "asfException.h"
#include "asfFactory.h"
#include "asfHeaderObjects.h"
#include "asfIo.h"
#include "asfRawObjects.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// Gives the message of the format error, or "no failure" when an object was created. Other
// exception types are not caught and fail the test that called this.
std::string failureOf(const Bytes& bytes) {
    auto s = streamOf(bytes);
    try {
        createAsfObject(*s);
    } catch (const ASFFormatException& e) {
        return std::string(e.what());
    }
    return "no failure";
}

TEST(AsfObjectHeader, SizeAndLengthChecks) {
    // An object header is 24 bytes, so 23 is the largest size that is too small. The position in
    // the message is the one after the header was read, hence 24. A header cut at 20 bytes gives
    // the same message as an empty stream.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"size 23", B().guid(asfguid::Padding).u64(23), "Invalid object size 23 at 24"},
        {"size above 10 GB", B().guid(asfguid::Padding).u64(10000000001ULL), "Invalid object size 10000000001 at 24"},
        {"short header", B().guid(asfguid::Padding).u32(24), "Unexpected EOF reading GUID"},
        {"empty stream", Bytes{}, "Unexpected EOF reading GUID"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.bytes), c.message) << c.name;

    // The upper limit itself is accepted. Reading just the header does not compare the size with
    // the bytes left, so this passes although nothing follows the 24 bytes.
    auto s = streamOf(B().guid(asfguid::Padding).u64(10000000000ULL));
    AsfObjectHeader h = readAsfObjectHeader(*s);
    EXPECT_EQ(h.size, 10000000000LL);
    EXPECT_TRUE(h.guid == asfguid::Padding);
}

// One bad size field must not make the reader allocate or skip what the
// stream or the enclosing object does not hold.
TEST(AsfObjectHeader, DeclaredSizesAreCheckedBeforeReading) {
    // The bytes left are counted from the start of the object, its header included: 24 + 100 =
    // 124, and 24 + 10 = 34 below.
    EXPECT_EQ(failureOf(B().guid(asfguid::Zero).u64(1000000000).zeros(100)),
              "Object size 1000000000 at 0 is more than the 124 bytes left");
    EXPECT_EQ(failureOf(B().guid(asfguid::Padding).u64(10000000000ULL).zeros(10)),
              "Object size 10000000000 at 0 is more than the 34 bytes left");
    // A child declaring more than its header object holds.
    Bytes child = object(asfguid::CodecList, B().zeros(8));
    Bytes header = headerObject({child});
    // Offset 16 is the low byte of the size, right after the GUID. The header shrinks from 62 to
    // 61 while its child still needs 32 bytes after the first 30.
    header[16] -= 1;  // the header now ends one byte before its child
    // The stream holds more than either object declares, so it is the enclosing object that must
    // stop the child.
    EXPECT_EQ(failureOf(B().raw(header).zeros(1)), "Subobjects seem to be bigger than declared size of container");
}

TEST(AsfObjectHeader, NestingIsLimited) {
    // Wraps one codec list in depth header objects, so the list itself sits depth levels down.
    auto nested = [](int depth) {
        Bytes inner = object(asfguid::CodecList, {});
        for (int i = 0; i < depth; ++i) inner = headerObject({inner});
        return inner;
    };
    auto s = streamOf(nested(kMaxAsfNesting));
    EXPECT_NO_THROW(createAsfObject(*s));
    // Nine headers of 30 bytes and the 24 of the innermost object's own header make position 294.
    // The failure comes before that object's content is read.
    EXPECT_EQ(failureOf(nested(kMaxAsfNesting + 1)), "Objects are nested more than 8 deep at 294");
}

TEST(AsfObject, ContentShorterThanDeclaredNamesTheClass) {
    Bytes fp = fileProperties();
    // The low byte of the size goes from 104 to 103, but the fields still take up 104 bytes.
    fp[16] = 103;
    // The added zeros keep the stream from ending early, so the mismatch is found by comparing
    // positions after the read.
    EXPECT_EQ(failureOf(B().raw(fp).zeros(4)),
              "Object TFilePropertiesObject did not match its declared size. Position after reading it is 104, "
              "should be 103");
}

TEST(AsfObject, UnknownAndRawKeptObjectsWriteBackTheirBytes) {
    // This GUID matches no known type, so the factory has to fall back on the unknown object.
    const TGUID unknownGuid = asfguid::make(0x12345678, 0x9ABC, 0xDEF0, 1, 2, 3, 4, 5, 6, 7, 8);
    Bytes unknown = object(unknownGuid, B().u32(0xDEADBEEF).u8(7));
    // This type is known by name, but its content is kept as raw bytes, so the unusual content is
    // neither checked nor changed.
    Bytes codecs = object(asfguid::CodecList, B().guid(asfguid::Zero).u32(0).u8(9));
    Bytes header = headerObject({unknown, codecs});
    auto s = streamOf(header);
    auto h = createAsfObject(*s);
    auto* ho = dynamic_cast<THeaderObject*>(h.get());
    ASSERT_NE(ho, nullptr);
    ASSERT_EQ(ho->children().size(), 2u);
    auto* u = dynamic_cast<TUnknownHeaderObject*>(ho->children()[0].get());
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->className(), "TUnknownHeaderObject");
    EXPECT_TRUE(u->ownGuid() == unknownGuid);
    // The GUID comes from the object read, not from its class, so objects of different unknown
    // types can be told apart.
    EXPECT_EQ(u->describeFields(), "Unknown Header\r\nGuid: {12345678-9ABC-DEF0-0102-030405060708}");
    EXPECT_STREQ(ho->children()[1]->className(), "TCodecListObject");
    EXPECT_EQ(written(*h), header);
}

TEST(AsfObject, FactoryMatchesEveryKnownRawKeptType) {
    // single tells whether the type may appear once or several times. It is false for the two
    // mutual exclusion types named Advanced and Group, and for bandwidth sharing.
    struct Case {
        TGUID guid;
        const char* className;
        bool single;
    } cases[] = {
        {asfguid::Index, "TIndexObject", true},
        {asfguid::MediaObjectIndex, "TMediaObjectIndexObject", true},
        {asfguid::TimecodeIndex, "TTimecodeIndexObject", true},
        {asfguid::CodecList, "TCodecListObject", true},
        {asfguid::ScriptCommand, "TScriptCommandObject", true},
        {asfguid::Marker, "TMarkerObject", true},
        {asfguid::BitrateMutualExclusion, "TBitrateMutualExclusionObject", true},
        {asfguid::ContentBranding, "TContentBrandingObject", true},
        {asfguid::StreamBitrateProperties, "TStreamBitratePropertiesObject", true},
        {asfguid::ContentEncryption, "TContentEncryptionObject", true},
        {asfguid::ExtendedContentEncryption, "TExtendedContentEncryptionObject", true},
        {asfguid::AdvancedContentEncryption, "TAltExtendedContentEncryptionObj", true},
        {asfguid::DigitalSignature, "TDigitalSignatureObject", true},
        {asfguid::AdvancedMutualExclusion, "TAdvancedMutualExclusionObject", false},
        {asfguid::GroupMutualExclusion, "TGroupMutualExclusionObject", false},
        {asfguid::StreamPrioritization, "TStreamPrioritizationObject", true},
        {asfguid::BandwidthSharing, "TBandwidthSharingObject", false},
        {asfguid::LanguageList, "TLanguageListObject", true},
        {asfguid::Metadata, "TMetadataObject", true},
        {asfguid::MetadataLibrary, "TMetadataLibraryObject", true},
        {asfguid::IndexParameters, "TIndexParametersObject", true},
        {asfguid::MediaObjectIndexParameters, "TMediaObjectIndexParametersObj", true},
        {asfguid::TimecodeIndexParameters, "TTimecodeIndexParametersObject", true},
    };
    for (const auto& c : cases) {
        // Two arbitrary bytes are enough as content for these types, since it is stored without
        // being parsed.
        Bytes bytes = object(c.guid, B().u16(0x0102));
        auto s = streamOf(bytes);
        auto o = createAsfObject(*s);
        EXPECT_STREQ(o->className(), c.className);
        EXPECT_TRUE(o->classGuid() == c.guid) << c.className;
        EXPECT_FALSE(o->isMandatory());
        EXPECT_EQ(o->isSingleInstance(), c.single) << c.className;
        // The known raw types derive from the unknown one and so share its reading and writing.
        EXPECT_NE(dynamic_cast<TUnknownHeaderObject*>(o.get()), nullptr);
        EXPECT_EQ(written(*o), bytes) << c.className;
    }
}

TEST(AsfObject, DescribeLineShowsSizesAndOffset) {
    // The object starts at 967, which is 0x3C7, to show that the offset is counted from the start
    // of the stream. Its size is 24 + 4 = 28.
    Bytes bytes = B().zeros(967).raw(object(asfguid::Zero, B().u32(1)));
    auto s = streamOf(bytes);
    s->seekTo(967);
    auto o = createAsfObject(*s);
    EXPECT_EQ(o->describe(),
              "TUnknownHeaderObject {00000000-0000-0000-0000-000000000000}\r\n28 bytes (28 inrinsic) @ offset 0x03C7 "
              "(967):\r\n");
}

TEST(AsfObject, DataObjectInsideAnotherObjectIsRefused) {
    Bytes data = object(asfguid::Data, B().guid(asfguid::Zero).u64(0).u16(0x101));
    // Position 54 is 30 bytes of outer header and the 24 of the data object's own header. The
    // refusal comes once the GUID and size are read, before the content.
    EXPECT_EQ(failureOf(headerObject({data})), "Data object inside another object at 54");
}

TEST(AsfText, TerminatedWideConsumesExactlyItsLength) {
    struct Case {
        int64_t length;
        std::u16string text;
    } cases[] = {{0, u""}, {1, u""}, {2, u""}, {3, u""}, {5, u"A"}, {6, u"AB"}};
    // The last whole character counts as the terminator and is dropped whatever it is: length 6
    // covers A, B and C and gives "AB". An odd byte is consumed but ignored, so 5 holds two
    // characters and gives "A".
    for (const auto& c : cases) {
        auto s = streamOf(B().wide("ABCD"));
        // Old content must be replaced even when the length is 0.
        std::u16string text = u"old";
        readTerminatedWide(*s, text, c.length);
        EXPECT_EQ(text, c.text) << c.length;
        EXPECT_EQ(s->position(), c.length);
    }
    auto s = streamOf(B().wide("AB"));
    std::u16string text;
    // Six bytes are asked for and the stream has four. A short text is an error, not a shorter
    // result.
    EXPECT_THROW(readTerminatedWide(*s, text, 6), ASFFormatException);

    TJQMemoryStream out;
    writeTerminatedWide(out, u"\u00e9t");
    // Each character is written as two little-endian bytes, and the terminator is added by the
    // writer.
    EXPECT_EQ(bytesOf(out), Bytes(B().u16(0xE9).u16('t').u16(0)));
}

TEST(AsfGuid, RegistryForm) {
    EXPECT_EQ(asfGuidText(asfguid::Header), "{75B22630-668E-11CF-A6D9-00AA0062CE6C}");
    // In the file the first three fields of a GUID are little-endian, so 8CABDCA1 becomes A1 DC AB
    // 8C. The last eight bytes keep the order of the text form.
    Bytes b = B().guid(asfguid::FileProperties);
    EXPECT_EQ(b,
              (Bytes{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}));
}

}  // namespace
}  // namespace mosaro
