// Arbitrary bytes as an ASF file: read with every packet parsed, dumped,
// written, read again and written again. Reading either succeeds or raises
// one of our exceptions; what was written always reads back and writes the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "asfDataObject.h"
#include "asfException.h"
#include "asfFactory.h"
#include "asfFile.h"
#include "asfLog.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"
#include "memoryStream.h"

using namespace mosaro;

namespace {

void require(bool ok) {
    if (!ok) abort();
}

std::vector<uint8_t> bytesOf(TJQMemoryStream& s) { return {s.memory(), s.memory() + s.size()}; }

// Writes the object, reads the bytes back as an object and writes that again.
void roundTrip(TBaseHeaderObject& object) {
    TJQMemoryStream first;
    try {
        object.writeTo(first);
    } catch (const ASFFormatException&) {
        return;  // a size check refused the write
    }
    require(first.size() == object.totalSize());
    first.rewind();
    auto again = createAsfObject(first);
    require(first.eof());
    describeAsfTree(*again);
    TJQMemoryStream second;
    again->writeTo(second);
    require(bytesOf(second) == bytesOf(first));
}

void buildIndexes(const TAsfFile& file) {
    auto* fp = file.fileProperties();
    if (!fp) return;
    for (auto* sp : file.streamProperties()) {
        if (sp->keyFrames().empty()) continue;
        // An interval that keeps the index small whatever the times say.
        uint64_t span = uint64_t(std::max<int64_t>(fp->playDuration(), 0));
        for (const auto& k : sp->keyFrames()) span = std::max<uint64_t>(span, uint64_t(k.presentationTime) * 10000);
        uint64_t interval = std::max<uint64_t>(10000, span / 1000 + 10000);
        auto index = TSimpleIndexObject::CreateFromKeyFrames(*sp, *fp, interval);
        describeAsfTree(*index);
        roundTrip(*index);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        setAsfWarningSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    TJQMemoryStream in;
    if (size > 0) in.write(data, static_cast<int64_t>(size));
    in.rewind();
    TAsfFile file;
    try {
        file = readAsfFile(in, AsfPacketReading::Keep);
    } catch (const Exception&) {
        return 0;
    }
    describeAsfTree(*file.header);
    describeAsfTree(*file.data);
    for (const auto& t : file.trailing) describeAsfTree(*t);
    roundTrip(*file.header);
    for (const auto& t : file.trailing) roundTrip(*t);

    TJQMemoryStream dataHeader;
    file.data->writeHeader(dataHeader);
    dataHeader.rewind();
    AsfObjectHeader h = readAsfObjectHeader(dataHeader);
    auto again = TDataObject::CreateHeaderOnly(dataHeader, file.data->packetSize(), h);
    require(again->totalSize() == file.data->totalSize() && again->totalDataPackets() == file.data->totalDataPackets());

    try {
        buildIndexes(file);
    } catch (const ASFFormatException&) {
    }
    return 0;
}
