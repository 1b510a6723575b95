// Header, File Properties, Header Extension, the content descriptions, the
// header's Error Correction object and Padding.
#include <gtest/gtest.h>

#include "asfContentDescription.h"
#include "asfErrorCorrectionAndPadding.h"
#include "asfException.h"
#include "asfFactory.h"
#include "asfHeaderObjects.h"
#include "asfTestSupport.h"
#include "hexDump.h"

namespace mosaro {
namespace {

using namespace asftest;

// Reads one object through the factory and hands it over as a T. The eof check makes sure the
// object used up all its bytes. The checks are EXPECT because fatal assertions need a function
// that returns void.
template <typename T>
std::unique_ptr<T> read(const Bytes& bytes) {
    auto s = streamOf(bytes);
    auto o = createAsfObject(*s);
    EXPECT_TRUE(s->eof());
    auto* t = dynamic_cast<T*>(o.get());
    EXPECT_NE(t, nullptr);
    // Ownership passes from the base pointer to the typed one returned below, so the object must
    // not be deleted here as well.
    o.release();
    return std::unique_ptr<T>(t);
}

TEST(AsfHeaderObject, EmptyHeaderWritesBackItsThirtyBytes) {
    Bytes empty = headerObject({});
    // 24 bytes of GUID and size, a 4-byte child count and two reserved bytes.
    ASSERT_EQ(empty.size(), 30u);
    auto h = read<THeaderObject>(empty);
    EXPECT_TRUE(h->children().empty());
    EXPECT_EQ(h->totalSize(), 30);
    EXPECT_EQ(written(*h), empty);
    EXPECT_EQ(h->describeFields(),
              "  numberOfHeaderObjects [32] : 0\r\n  reserved1 [8] :              1\r\n"
              "  reserved2 [8] :              2  (should be 2)");
}

TEST(AsfHeaderObject, ChildrenPastTheDeclaredSizeFail) {
    // Count says two children, the size holds one.
    Bytes h = headerObject({object(asfguid::Zero, {})});
    // Offset 24 is the low byte of the little-endian child count, straight after the GUID and
    // size.
    h[24] = 2;
    // A real second object follows the header, so the stream does not run out and the failure must
    // come from the header's declared size.
    auto s = streamOf(B().raw(h).raw(object(asfguid::Zero, {})));
    try {
        createAsfObject(*s);
        FAIL();
    } catch (const ASFFormatException& e) {
        EXPECT_STREQ(e.what(), "Subobjects seem to be bigger than declared size of container");
    }
}

TEST(AsfFileProperties, FlagsKeepTheirReservedBits) {
    // Bit 0 is broadcast and bit 1 seekable. The top bit belongs to the 30 reserved ones and has
    // to survive a rewrite.
    Bytes bytes = fileProperties(0x80000003);
    auto fp = read<TFilePropertiesObject>(bytes);
    EXPECT_TRUE(fp->broadcast());
    EXPECT_TRUE(fp->seekable());
    // The reserved bits are given in place, not shifted down by two, hence 2147483648 in the dump.
    EXPECT_EQ(fp->reservedFlags(), 0x80000000u);
    EXPECT_EQ(written(*fp), bytes);
    std::string dump = fp->describeFields();
    EXPECT_NE(dump.find("  Broadcast [1] :              true\r\n  Seekable [1]  :              true\r\n"
                        "  ReservedFlags [30] :         2147483648\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find("  PlayDuration [64] :          60000000\r\n"), std::string::npos);

    auto plain = read<TFilePropertiesObject>(fileProperties(0));
    EXPECT_FALSE(plain->broadcast());
    EXPECT_FALSE(plain->seekable());
}

TEST(AsfHeaderExtension, ChildrenAndDataSize) {
    Bytes inner = object(asfguid::Metadata, B().u16(0));
    // The data size of 999 is wrong on purpose. The child is still found, and the value read is
    // kept for dataSize() and the dump.
    Bytes ext =
        object(asfguid::HeaderExtension, B().guid(asfguid::HeaderExtensionReserved1).u16(6).u32(999).raw(inner));
    auto e = read<THeaderExtensionObject>(ext);
    ASSERT_EQ(e->children().size(), 1u);
    EXPECT_EQ(e->dataSize(), 999u);
    EXPECT_NE(e->describeFields().find("  DataSize [32]   : 999"), std::string::npos);
    Bytes out = written(*e);
    Bytes expected = ext;
    // The data size sits at 24 + 16 + 2 = 42. The child has 26 bytes, so the object is 72 long and
    // 72 - 46 = 26 is written.
    expected[42] = static_cast<uint8_t>(inner.size());  // written as totalSize - 46
    // 999 is 0x03E7, so its second byte has to be cleared too. The upper two are zero already.
    expected[43] = 0;
    EXPECT_EQ(out, expected);
}

TEST(AsfContentDescription, EmptyTextsAreWrittenWithLengthTwo) {
    // Five lengths in bytes come first, then the texts in the same order. The title is a lone
    // terminator of length 2, and three other texts have length 0.
    Bytes bytes = object(asfguid::ContentDescription, B().u16(2).u16(0).u16(6).u16(0).u16(0).u16(0).wideZ("AB"));
    auto cd = read<TContentDescriptionObject>(bytes);
    EXPECT_EQ(cd->text(TContentDescriptionObject::Title), u"");
    EXPECT_EQ(cd->text(TContentDescriptionObject::Copyright), u"AB");
    // The size as it will be written: 24 + 10 for the lengths + 2 + 2 + 6 + 2 + 2 = 48, against 42
    // in the bytes read.
    EXPECT_EQ(cd->intrinsicSize(), 48);
    Bytes expected = object(asfguid::ContentDescription,
                            B().u16(2).u16(2).u16(6).u16(2).u16(2).u16(0).u16(0).wideZ("AB").u16(0).u16(0));
    EXPECT_EQ(written(*cd), expected);
    // After writing, the declared size is the new 48, no longer the 42 that was read.
    EXPECT_EQ(cd->declaredSize(), 48);
    // The dump shows 2 for a text stored in 6 bytes, so this figure is not the stored length.
    EXPECT_NE(cd->describeFields().find("  CopyrightLength [16] :   2\r\n"), std::string::npos);
    EXPECT_NE(cd->describeFields().find("  Copyright [??] :         AB\r\n"), std::string::npos);

    auto fresh = TContentDescriptionObject::CreateEmpty();
    // A created object has no declared size until it is written. With "T" it takes 24 + 10 + 4 + 4
    // * 2 = 46 bytes.
    EXPECT_EQ(fresh->declaredSize(), 0);
    fresh->setText(TContentDescriptionObject::Title, u"T");
    EXPECT_EQ(written(*fresh).size(), 46u);
}

// Builds one descriptor: name length, name, type, value length, value. The lengths are in bytes
// and the name's includes its terminator, so "Text" gives 10. A valueLength of 0 or more replaces
// the real length, to build descriptors that contradict themselves.
Bytes descriptor(const std::string& name, uint16_t type, const Bytes& value, int valueLength = -1) {
    return B()
        .u16(2 * name.size() + 2)
        .wideZ(name)
        .u16(type)
        .u16(valueLength < 0 ? value.size() : size_t(valueLength))
        .raw(value);
}

// The count comes from the list itself, so it agrees with the descriptors that follow it.
Bytes extendedContent(const std::vector<Bytes>& descriptors) {
    B content;
    content.u16(descriptors.size());
    for (const auto& d : descriptors) content.raw(d);
    return object(asfguid::ExtendedContentDescription, content);
}

TEST(AsfExtendedContentDescription, EveryValueTypeReadsShowsAndWritesBack) {
    Bytes bytes = extendedContent({
        descriptor("Text", 0, B().wideZ("Hi")),
        descriptor("Bytes", 1, B().u8(0x41).u8(0x00)),
        descriptor("Bool", 2, B().u32(1)),
        descriptor("DWord", 3, B().u32(4000000000u)),
        descriptor("QWord", 4, B().u64(1ULL << 40)),
        descriptor("Word", 5, B().u16(65535)),
    });
    auto ecd = read<TExtendedContentDescriptionObject>(bytes);
    ASSERT_EQ(ecd->descriptors().size(), 6u);
    // The numbers are chosen to expose a wrong width or sign: 4000000000 does not fit a signed
    // 32-bit integer, 1 << 40 does not fit 32 bits, and 65535 would show as -1 if taken as signed.
    const char* shown[] = {"Hi", "0000:0000: 41 00", "1", "4000000000", "1099511627776", "65535"};
    const char* types[] = {"WideString", "Byte Array", "Boolean", "DWord", "QWord", "Word"};
    for (size_t i = 0; i < 6; ++i) {
        // rfind at position 0 tests for a prefix, because the hex dump of the byte array goes on
        // after the bytes.
        EXPECT_EQ(ecd->descriptors()[i].displayText().rfind(shown[i], 0), 0u) << i;
        EXPECT_STREQ(ecd->descriptors()[i].typeName(), types[i]);
    }
    EXPECT_EQ(ecd->totalSize(), int64_t(bytes.size()));
    EXPECT_EQ(written(*ecd), bytes);
    EXPECT_EQ(ecd->descriptors()[0].describe(),
              "        Name Length [16]     : 10\r\n        Name [??]            : Text\r\n"
              "        Value Data Type [16] : WideString\r\n        Value Length [16]    : 6\r\n"
              "        Value [??]           : Hi\r\n");
    EXPECT_EQ(ecd->describeFields().rfind("ContentDescriptorsCount [16] : 6\r\n", 0), 0u);
}

TEST(AsfExtendedContentDescription, BooleanIsReadAsThirtyTwoBitsAndWrittenAsOne) {
    auto ecd = read<TExtendedContentDescriptionObject>(extendedContent({descriptor("B", 2, B().u32(7))}));
    EXPECT_EQ(ecd->descriptors()[0].displayText(), "1");
    // A nonzero value is reduced to 1, so 7 does not survive the rewrite, though it still takes
    // four bytes.
    EXPECT_EQ(written(*ecd), extendedContent({descriptor("B", 2, B().u32(1))}));

    // A stored length that disagrees with the four bytes read is written as 4,
    // so the object written reads back.
    auto odd = read<TExtendedContentDescriptionObject>(extendedContent({descriptor("B", 2, B().u32(0), 2)}));
    // The descriptor goes on reporting the stored length, and the correction to 4 appears only in
    // what is written.
    EXPECT_EQ(odd->descriptors()[0].valueLength(), 2);
    EXPECT_EQ(written(*odd), extendedContent({descriptor("B", 2, B().u32(0))}));
}

TEST(AsfExtendedContentDescription, RepeatedNameKeepsTheLaterValueInItsPlace) {
    auto ecd = read<TExtendedContentDescriptionObject>(extendedContent({
        descriptor("Title", 0, B().wideZ("One")),
        descriptor("Genre", 0, B().wideZ("Jazz")),
        descriptor("Title", 0, B().wideZ("Two")),
    }));
    ASSERT_EQ(ecd->descriptors().size(), 2u);
    // The second Title replaces the value of the first and does not move behind Genre. The count
    // written drops from 3 to 2 with it.
    EXPECT_EQ(ecd->descriptors()[0].textValue(), u"Two");
    EXPECT_EQ(ecd->find(u"Genre")->textValue(), u"Jazz");
    Bytes out = written(*ecd);
    EXPECT_EQ(out,
              extendedContent({descriptor("Title", 0, B().wideZ("Two")), descriptor("Genre", 0, B().wideZ("Jazz"))}));
}

TEST(AsfExtendedContentDescription, UnknownValueTypeFails) {
    // Types 0 to 5 are known, so 6 is the first value beyond them.
    auto s = streamOf(extendedContent({descriptor("X", 6, B().u32(0))}));
    try {
        createAsfObject(*s);
        FAIL();
    } catch (const ASFFormatException& e) {
        EXPECT_STREQ(e.what(), "Invalid content descriptor type: 6");
    }
}

TEST(AsfExtendedContentDescription, CreatedTextDescriptor) {
    auto ecd = TExtendedContentDescriptionObject::CreateEmpty();
    ecd->putDescriptor(TContentDescriptor::CreateText(u"WM/Genre", u"Talk"));
    // Four characters and the terminator at two bytes each.
    EXPECT_EQ(ecd->descriptors()[0].valueLength(), 10);
    EXPECT_EQ(written(*ecd), extendedContent({descriptor("WM/Genre", 0, B().wideZ("Talk"))}));
}

TEST(AsfPadding, WritesZeros) {
    Bytes bytes = object(asfguid::Padding, Bytes(100, 0xAB));
    auto p = read<TPaddingObject>(bytes);
    EXPECT_EQ(p->totalSize(), 124);
    // The 0xAB filling is not kept: only the size of the padding is preserved, 24 + 100 = 124.
    EXPECT_EQ(written(*p), object(asfguid::Padding, Bytes(100, 0)));
    EXPECT_EQ(p->describeFields(), "124 bytes of padding.");
}

TEST(AsfErrorCorrectionHeader, ReadAndCreatedEmpty) {
    auto fresh = TErrorCorrectionHeaderObject::CreateEmpty();
    // An empty object still carries four bytes of data holding the number 10, so it is 24 + 16 + 4
    // + 4 = 48 bytes long.
    Bytes expected = object(asfguid::ErrorCorrection, B().guid(asfguid::DefaultErrorCorrectionType).u32(4).u32(10));
    EXPECT_EQ(written(*fresh), expected);
    EXPECT_EQ(asfGuidText(fresh->errorCorrectionType()), "{541D0F50-5B4B-11CF-A8FD-00805F5C442B}");

    auto ec = read<TErrorCorrectionHeaderObject>(expected);
    EXPECT_EQ(ec->intrinsicSize(), 48);
    EXPECT_EQ(ec->describeFields(),
              "Error Correction Type [128] : {541D0F50-5B4B-11CF-A8FD-00805F5C442B}\r\n"
              "Data Length [4]             : 4\r\n"
              "Data [??]                   : " +
                  hexDump(ec->data()));

    // A data length beyond the object fails before anything is allocated.
    auto s = streamOf(object(asfguid::ErrorCorrection, B().guid(asfguid::Zero).u32(0x7FFFFFFF)));
    EXPECT_THROW(createAsfObject(*s), ASFFormatException);
}

}  // namespace
}  // namespace mosaro
