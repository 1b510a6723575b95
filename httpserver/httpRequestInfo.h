#pragma once
// The request object every virtual server reads: the parsed request line,
// header fields, decoded path and parameters, cookies, credentials and the
// session.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "httpHeaders.h"
#include "jqStream.h"

namespace mosaro {

class TIdHTTPSession;
class TIdTCPServerConnection;

// The marker password of a request that came with a Windows login.
inline constexpr const char* kSSPIPasswordMarker = "***SSPI";

class TIdHTTPRequestInfo : public TIdRequestHeaderInfo {
public:
    explicit TIdHTTPRequestInfo(TIdTCPServerConnection* connection = nullptr) : connection_(connection) {}

    // Every header line as received (lookups ignore case).
    TIdHeaderList& headerLines() { return rawHeaders; }
    const TIdHeaderList& headerLines() const { return rawHeaders; }

    // Splits on "&" and adds each piece URL-decoded to UTF-8, one line each.
    void decodeParams(std::string_view text);
    // The value of the first "name=value" line, "" when none.
    std::string paramValue(std::string_view name) const;

    // For a handler that asked for the body stream: reads the body from the
    // connection (bytes the core already buffered come first), never past
    // its end, a chunked body decoded. Returns 0 at the end of the body.
    std::size_t readBody(char* out, std::size_t max);
    // The body comes in chunks; its length is unknown until the last one.
    void setChunkedBody() {
        chunked_ = true;
        bodyLeft_ = -1;
    }
    // Body bytes not read yet (-1: unknown, until the client closes).
    std::int64_t bodyBytesLeft() const { return bodyLeft_; }
    void setBodyBytesLeft(std::int64_t n) { bodyLeft_ = n; }

    TIdTCPServerConnection* tcpConnection() const { return connection_; }

    std::vector<std::string> cookieList;
    std::vector<std::string> paramList;
    std::unique_ptr<TJQBaseStream> postBodyStream;
    std::string requestLine;
    std::string peerIP;
    int peerPort = 0;
    std::shared_ptr<TIdHTTPSession> httpSession;
    std::string documentPath;  // UTF-8
    std::string method;
    std::string protocolVersion;
    bool hasAuthorization = false;
    std::string authUser;
    std::string authPassword;
    std::string paramText;
    std::string queryText;
    std::string formText;
    std::string authScheme;  // of this request; "" without an Authorization header

private:
    std::size_t readChunked(char* out, std::size_t max);

    TIdTCPServerConnection* connection_;
    std::int64_t bodyLeft_ = 0;
    bool chunked_ = false;
    bool firstChunk_ = true;
    std::int64_t chunkLeft_ = 0;
};

// The size on a chunk's size line (extensions after ";" ignored), -1 when
// the line is no hexadecimal size.
std::int64_t chunkSizeOf(std::string_view line);

}  // namespace mosaro
