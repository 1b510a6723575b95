// The hand-built file of the fuzz corpus (fuzz/asf/make-hand-seed.py): what
// ffmpeg never writes, read as one file and written back.
#include <gtest/gtest.h>

#include "asfContentDescription.h"
#include "asfErrorCorrectionAndPadding.h"
#include "asfExtendedStreamProperties.h"
#include "asfFile.h"
#include "asfPayload.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// A file that cannot be opened gives empty bytes, not an error, so a test should check for that
// before reading objects from them.
Bytes handBuilt() {
    std::ifstream in(std::string(MOSARO_SOURCE_DIR) + "/fuzz/asf/corpus/hand-built.asf", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(AsfHandBuiltFile, ReadsEveryKindOfObject) {
    Bytes original = handBuilt();
    ASSERT_FALSE(original.empty());
    auto s = streamOf(original);
    TAsfFile file = readAsfFile(*s, AsfPacketReading::Keep);

    auto streams = file.streamProperties();
    // Fatal, since streams[0] is used next. The count includes the stream properties embedded in
    // the header extension.
    ASSERT_EQ(streams.size(), 4u);
    // The embedded one comes with the header extension, before the others.
    EXPECT_STREQ(streams[0]->mediaObject().className(), "TJFIFMediaTypeObject");
    EXPECT_STREQ(file.streamPropertiesFor(2)->mediaObject().className(), "TUnknownMediaTypeObject");
    EXPECT_STREQ(file.streamPropertiesFor(4)->mediaObject().className(), "TCommandMediaTypeObject");
    EXPECT_TRUE(file.streamPropertiesFor(4)->encrypted());
    EXPECT_TRUE(file.fileProperties()->broadcast());
    EXPECT_NE(file.header->findChild<TPaddingObject>(), nullptr);
    EXPECT_NE(file.header->findChild<TErrorCorrectionHeaderObject>(), nullptr);
    EXPECT_EQ(file.header->findChild<TExtendedContentDescriptionObject>()->descriptors().size(), 6u);

    const auto& packets = file.data->packets();
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1]->packetLength(), 100u);
    EXPECT_EQ(packets[1]->sequence(), 7u);
    // One payload can carry several small media objects, and here it splits into three
    // sub-payloads. The packet after it shows that a packet without payloads is accepted.
    EXPECT_EQ(packets[1]->payloads()[0]->subPayloads().size(), 3u);
    EXPECT_TRUE(packets[2]->payloads().empty());

    const auto& keys = file.streamPropertiesFor(1)->keyFrames();
    ASSERT_EQ(keys.size(), 2u);
    // The first key frame is spread over two packets, so its count has to cover both.
    EXPECT_EQ(keys[0].packetCount, 2);
    EXPECT_EQ(keys[1].packetNumber, 3u);

    // The interval is in 100 ns units, so 10000000 puts one entry at each second.
    auto index =
        TSimpleIndexObject::CreateFromKeyFrames(*file.streamPropertiesFor(1), *file.fileProperties(), 10000000);
    auto* theirs = dynamic_cast<TSimpleIndexObject*>(file.trailing.at(0).get());
    ASSERT_NE(theirs, nullptr);
    // The stored index must match in full, packet counts and number of entries included, which is
    // stricter than the comparison with ffmpeg's index.
    ASSERT_EQ(index->entryCount(), theirs->entryCount());
    for (size_t i = 0; i < index->entryCount(); ++i) {
        EXPECT_EQ(index->entry(i).packetNumber(), theirs->entry(i).packetNumber());
        EXPECT_EQ(index->entry(i).packetCount(), theirs->entry(i).packetCount());
    }
    EXPECT_FALSE(describeAsfTree(*file.data).empty());
}

// Written back, every header object but the Content Description (whose empty
// texts get length 2) has the file's bytes.
TEST(AsfHandBuiltFile, HeaderObjectsWriteBackTheirBytes) {
    Bytes original = handBuilt();
    auto s = streamOf(original);
    // Scan is enough here, as this test looks at the header and never at packets().
    TAsfFile file = readAsfFile(*s, AsfPacketReading::Scan);
    for (const auto& child : file.header->children()) {
        auto& object = static_cast<TBaseHeaderObject&>(*child);
        if (dynamic_cast<TContentDescriptionObject*>(&object)) continue;
        // Copied out before written() runs, while declaredSize() is still the size read from the
        // file.
        Bytes expected(original.begin() + object.offset(), original.begin() + object.offset() + object.declaredSize());
        EXPECT_EQ(written(object), expected) << object.className();
    }
    // The extended stream properties are a child of the header extension, so they are looked up
    // there. Their bytes were already compared as part of the extension, and the counts below show
    // that the lists inside were really parsed.
    auto* ext = file.header->findChild<THeaderExtensionObject>();
    auto* esp = ext->findChild<TExtendedStreamPropertiesObject>();
    ASSERT_NE(esp, nullptr);
    EXPECT_EQ(esp->streamNames().size(), 2u);
    EXPECT_EQ(esp->payloadExtensionSystems().size(), 1u);
}

}  // namespace
}  // namespace mosaro
