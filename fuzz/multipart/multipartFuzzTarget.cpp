// Arbitrary bytes as a multipart/form-data body, fed in pieces whose size
// the first byte picks: the parser either takes it or raises our exception,
// and the file data it hands over never exceeds the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "exceptions.h"
#include "multipartParser.h"

using namespace mosaro;

namespace {

class Counter : public TMultipartParser::Handler {
public:
    void fileStarted(const std::string&, const std::string&) override { ++files; }
    void fileData(const char*, std::size_t n) override { bytes += n; }
    void field(const std::string&, const std::string&) override { ++fields; }
    std::size_t files = 0, fields = 0, bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t(data[0] % 64) + 1;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    Counter counter;
    TMultipartParser parser("XyZ", counter);
    try {
        for (std::size_t at = 0; at < length && !parser.finished(); at += piece)
            parser.feed(body + at, std::min(piece, length - at));
    } catch (const Exception&) {
        return 0;
    }
    if (counter.bytes > length) abort();
    return 0;
}
