#pragma once
// The response object every virtual server fills: status, header fields,
// cookies and a body given as text, as a stream or as a file that goes out
// straight from the kernel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fileTransmission.h"
#include "httpHeaders.h"
#include "jqStream.h"

namespace mosaro {

class TIdHTTPSession;
class TIdTCPServerConnection;

class TIdHTTPResponseInfo : public TIdResponseHeaderInfo {
public:
    explicit TIdHTTPResponseInfo(TIdTCPServerConnection* connection = nullptr);
    ~TIdHTTPResponseInfo() override;

    // The reason phrase of a code, "Unknown Response Code" for one not in
    // the table.
    static std::string reasonPhrase(int code);
    void setResponseCode(int code);
    // Connection "close" or "keep-alive", and whether the connection ends
    // after this response.
    void setCloseConnection(bool close);
    // 302 to url; the Location value is percent-encoded where a header
    // value could not carry the bytes.
    void redirectTo(const std::string& url);

    // Status line and headers in one write; "Header has already been
    // written." on a second call. A header value holding CR, LF or NUL is
    // refused before anything is written.
    void sendHeader();
    // sendHeader when not done yet, then the body (none for HEAD).
    void sendContent();
    void releaseBodyStream();
    // After a handler failed before the header went out: drops its extra
    // headers, location and body, then sends a text/html 500 with this
    // status text and body. Both callers' forms are required as they stand:
    // the core's bare message and the web server's page.
    void sendInternalError(const std::string& statusText, const std::string& body, bool keepCookies);
    void buildHeaders() override;

    // The stream goes out whole from its start and is freed after sending.
    void setBodyStream(std::unique_ptr<TJQBaseStream> stream);
    TJQBaseStream* bodyStream() const { return bodyStream_.get(); }
    // count bytes from offset of an open file, sent with sendfile.
    void setBodyFile(FileHandle file, std::int64_t offset, std::int64_t count);
    bool hasBodyFile() const { return bodyFile_.get() >= 0; }

    // A HEAD request: headers with the computed length, never a body.
    void setHeadOnly(bool on) { headOnly_ = on; }
    bool headOnly() const { return headOnly_; }
    TIdTCPServerConnection* tcpConnection() const { return connection_; }

    int statusCode = 200;
    std::string statusText = "OK";
    std::string bodyText;
    bool closeAfterReply = false;
    bool headerWritten = false;
    std::string basicRealm;
    std::vector<std::string> cookieList;  // "Set-Cookie" values
    std::shared_ptr<TIdHTTPSession> httpSession;

private:
    void writeBody();

    TIdTCPServerConnection* connection_;
    std::unique_ptr<TJQBaseStream> bodyStream_;
    FileHandle bodyFile_;
    std::int64_t bodyFileOffset_ = 0;
    std::int64_t bodyFileCount_ = 0;
    bool headOnly_ = false;
};

}  // namespace mosaro
