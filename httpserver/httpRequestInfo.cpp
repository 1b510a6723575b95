/*
 * Splits parameter text and reads request bodies with either kind of framing. readBody is the
 * entry: it returns 0 once bodyLeft_ is 0, gives a chunked body to readChunked and caps other
 * reads at bodyLeft_. Both take their bytes from the connection's buffered reader.
 */
#include "httpRequestInfo.h"

#include <cerrno>

#include "httpConnection.h"
#include "httpServer.h"
#include "urlDecoding.h"

namespace mosaro {

// Splitting comes before decoding, so an "&" written as %26 stays inside its value. Empty pieces
// are kept: "a=1&&b=2" gives three entries.
void TIdHTTPRequestInfo::decodeParams(std::string_view text) {
    paramList.clear();
    if (text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        auto amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        paramList.push_back(decodeToUtf8(piece));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
}

// Only the first "=" separates, so "x=a=b" yields "a=b" for x; entries without "=" are passed
// over.
std::string TIdHTTPRequestInfo::paramValue(std::string_view name) const {
    for (const auto& line : paramList) {
        auto eq = line.find('=');
        if (eq != std::string::npos && std::string_view(line).substr(0, eq) == name) return line.substr(eq + 1);
    }
    return {};
}

std::int64_t chunkSizeOf(std::string_view line) {
    std::string_view text = line.substr(0, line.find(';'));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Fifteen hexadecimal digits stay below 2^60, so size cannot overflow in the loop; sixteen
    // could. "1A;x=y" becomes "1A" and gives 1 * 16 + 10 = 26.
    if (text.empty() || text.size() > 15) return -1;
    std::int64_t size = 0;
    for (char ch : text) {
        int d = (ch >= '0' && ch <= '9')   ? ch - '0'
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                           : -1;
        if (d < 0) return -1;
        size = size * 16 + d;
    }
    return size;
}

std::size_t TIdHTTPRequestInfo::readChunked(char* out, std::size_t max) {
    if (chunkLeft_ == 0) {
        // The data of a chunk is followed by a line end, read here as an empty line; before the
        // first chunk there is none.
        if (!firstChunk_ && !connection_->readLine(connection_->limits().bodyTimeoutMs).empty())
            throw EIdSocketError(EPROTO, "Malformed chunked body");
        firstChunk_ = false;
        chunkLeft_ = chunkSizeOf(connection_->readLine(connection_->limits().bodyTimeoutMs));
        if (chunkLeft_ < 0) throw EIdSocketError(EPROTO, "Malformed chunked body");
        // Size 0 marks the last chunk. The trailer lines up to the empty one are read and dropped
        // so the next request starts at its own first byte, and bodyLeft_ = 0 makes later readBody
        // calls return 0.
        if (chunkLeft_ == 0) {
            for (std::size_t trailers = 0; !connection_->readLine(connection_->limits().bodyTimeoutMs).empty();
                 ++trailers)
                if (trailers >= kMaxHeaderLines) throw EIdSocketError(EPROTO, "Malformed chunked body");
            bodyLeft_ = 0;
            return 0;
        }
    }
    if (std::int64_t(max) > chunkLeft_) max = std::size_t(chunkLeft_);
    std::size_t n = connection_->readSome(out, max, connection_->limits().bodyTimeoutMs);
    if (n == 0) throw EIdConnClosedGracefully("Connection closed inside a chunked body");
    chunkLeft_ -= std::int64_t(n);
    return n;
}

std::size_t TIdHTTPRequestInfo::readBody(char* out, std::size_t max) {
    if (!connection_ || bodyLeft_ == 0) return 0;
    if (chunked_) return readChunked(out, max);
    // With an unknown length (-1) max stays uncapped and the body runs until the client closes.
    if (bodyLeft_ > 0 && std::int64_t(max) > bodyLeft_) max = std::size_t(bodyLeft_);
    std::size_t n = connection_->readSome(out, max, connection_->limits().bodyTimeoutMs);
    if (n == 0) {
        bodyLeft_ = 0;
        return 0;
    }
    if (bodyLeft_ > 0) bodyLeft_ -= std::int64_t(n);
    return n;
}

}  // namespace mosaro
