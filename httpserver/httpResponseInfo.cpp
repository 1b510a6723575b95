/*
 * Collects a reply and writes it to the connection. sendContent is the usual way out: it supplies
 * a default page if there is no body, calls sendHeader once, then writeBody, and drops the body.
 * sendHeader settles the length before buildHeaders turns the fields into header lines, since the
 * length decides both Content-Length and whether the connection must close. A handler may also
 * call sendHeader alone and write the body itself; headerWritten keeps the head from going out
 * twice.
 */
#include "httpResponseInfo.h"

#include <ctime>

#include "escaping.h"
#include "exceptions.h"
#include "httpConnection.h"

namespace mosaro {

namespace {

struct Reason {
    int code;
    const char* text;
};

constexpr Reason kReasons[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity To Long"},
    {414, "Request-URI Too Long. 256 Chars max"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
};

// The length of 3 brings the zero byte into the set. A CR or LF inside a value would end its line
// and let the rest pass as another header.
bool breaksHeader(const std::string& v) { return v.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// Bytes a header value cannot carry, and blanks, as %XX.
std::string encodeForLocation(const std::string& url) {
    // "/a b" becomes "/a%20b". The percent sign itself is left alone, so a URL that is already
    // encoded is not encoded twice.
    return escapeBytes(url, "%", [](unsigned char c) { return c <= 0x20 || c >= 0x7F; });
}

// HTTP gives these replies no body, so for them a missing length is no reason to close the
// connection.
bool bodyless(int code) { return code == 304 || code == 204 || (code >= 100 && code < 200); }

}  // namespace

TIdHTTPResponseInfo::TIdHTTPResponseInfo(TIdTCPServerConnection* connection) : connection_(connection) {}

TIdHTTPResponseInfo::~TIdHTTPResponseInfo() { releaseBodyStream(); }

std::string TIdHTTPResponseInfo::reasonPhrase(int code) {
    for (const auto& r : kReasons)
        if (r.code == code) return r.text;
    return "Unknown Response Code";
}

// Overwrites statusText as well, so a text of one's own must be set after the code, as
// sendInternalError does.
void TIdHTTPResponseInfo::setResponseCode(int code) {
    statusCode = code;
    statusText = reasonPhrase(code);
}

// The header text and the flag that ends the connection are set together, so what the client is
// told matches what happens.
void TIdHTTPResponseInfo::setCloseConnection(bool close) {
    connection = close ? "close" : "keep-alive";
    closeAfterReply = close;
}

void TIdHTTPResponseInfo::redirectTo(const std::string& url) {
    setResponseCode(302);
    bodyText = jqFormat("<html><head><title>Moved: %s</title></head><body>moved: <a href=\"%s\"></a></body></html>\r\n",
                        url, url);
    location = encodeForLocation(url);
}

void TIdHTTPResponseInfo::setBodyStream(std::unique_ptr<TJQBaseStream> stream) {
    releaseBodyStream();
    bodyStream_ = std::move(stream);
}

// count also becomes the Content-Length when no other length is set.
void TIdHTTPResponseInfo::setBodyFile(FileHandle file, std::int64_t offset, std::int64_t count) {
    bodyFile_ = std::move(file);
    bodyFileOffset_ = offset;
    bodyFileCount_ = count;
}

void TIdHTTPResponseInfo::releaseBodyStream() {
    bodyStream_.reset();
    bodyFile_ = FileHandle();
}

// Clears what a handler had prepared before it failed. The stream and file must go because
// writeBody prefers them to bodyText, and contentLength returns to -1 so that sendHeader measures
// the new body instead of announcing the old length.
void TIdHTTPResponseInfo::sendInternalError(const std::string& statusText, const std::string& body, bool keepCookies) {
    setResponseCode(500);
    this->statusText = statusText;
    customHeaders.clear();
    location.clear();
    if (!keepCookies) cookieList.clear();
    contentType = "text/html";
    releaseBodyStream();
    contentLength = -1;
    bodyText = body;
    sendContent();
}

void TIdHTTPResponseInfo::buildHeaders() {
    buildEntityHeaders();
    TIdHeaderList& h = rawHeaders;
    if (!server.empty()) h.set("Server", server);
    if (!contentType.empty()) h.set("Content-Type", contentType);
    if (!location.empty()) h.set("Location", location);
    // 0 is a real length and is sent; -1 means unknown and leaves the line out.
    if (contentLength >= 0) h.set("Content-Length", std::to_string(contentLength));
    if (lastModified.value > 0) h.set("Last-Modified", httpDate(lastModified));
    for (const auto& v : wwwAuthenticate) h.add("WWW-Authenticate", v);
    if (!basicRealm.empty()) {
        setResponseCode(401);
        h.set("WWW-Authenticate", "Basic realm=\"" + basicRealm + "\"");
        // Still -1 here means sendHeader found no body to measure, so a small page is made. The
        // Content-Length step above has already been passed, so the line is set again here.
        if (contentLength == -1) {
            bodyText = jqFormat("<HTML><BODY><B>%d Unauthorized</B></BODY></HTML>", statusCode);
            contentLength = std::int64_t(bodyText.size());
            h.set("Content-Length", std::to_string(contentLength));
        }
    }
}

void TIdHTTPResponseInfo::sendHeader() {
    if (headerWritten) throw Exception("Header has already been written.");
    // A length set by the handler is kept; only -1 is replaced by the size of the body at hand.
    if (contentLength == -1) {
        if (!bodyText.empty())
            contentLength = std::int64_t(bodyText.size());
        else if (bodyStream_)
            contentLength = bodyStream_->size();
        else if (hasBodyFile())
            contentLength = bodyFileCount_;
    }
    buildHeaders();
    // A reply with no length and no body to measure can only end with the
    // connection (a handler that writes the body itself).
    if (contentLength == -1 && !bodyless(statusCode) && !closeAfterReply && basicRealm.empty()) {
        // buildHeaders has already run, so changing the fields is not enough and the Connection
        // line is set directly too.
        setCloseConnection(true);
        rawHeaders.set("Connection", "close");
    }
    // All checks come before the first byte is written, so a throw here leaves headerWritten false
    // and nothing sent.
    for (const auto& [name, value] : rawHeaders.entries())
        if (breaksHeader(name) || breaksHeader(value)) throw Exception("Header %s holds a line break", name);
    for (const auto& c : cookieList)
        if (breaksHeader(c)) throw Exception("Header %s holds a line break", "Set-Cookie");
    // Set before the write, so that after a failure halfway a second call throws instead of
    // sending another head into the same reply.
    headerWritten = true;
    std::string out = jqFormat("HTTP/1.1 %d %s\r\n", statusCode, statusText);
    for (const auto& [name, value] : rawHeaders.entries()) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    for (const auto& c : cookieList) out += "Set-Cookie: " + c + "\r\n";
    out += "\r\n";
    if (connection_) connection_->write(out);
}

// The default page is made before sendHeader so that it is measured: for 404 it is 15 + 13 + 18 +
// 2 = 48 bytes, sent as Content-Length 48. If the head is already out, no page is added, as it
// would not fit the announced length.
void TIdHTTPResponseInfo::sendContent() {
    if (!headerWritten) {
        if (bodyText.empty() && !bodyStream_ && !hasBodyFile())
            bodyText = jqFormat("<HTML><BODY><B>%d %s</B></BODY></HTML>\r\n", statusCode, statusText);
        sendHeader();
    }
    // With headOnly_ the head still carries the length of the body, but the body is left out.
    if (!headOnly_ && connection_) writeBody();
    // With the body dropped and headerWritten set, a second call sends nothing more.
    bodyText.clear();
    releaseBodyStream();
}

void TIdHTTPResponseInfo::writeBody() {
    if (bodyStream_) {
        // Sends from the start, wherever the handler left the stream's position.
        bodyStream_->seekTo(0);
        // One buffer per thread keeps 32 KiB off the stack. It can be refilled at once, because
        // write returns only when the socket has taken all its bytes.
        static thread_local char buffer[32 * 1024];
        for (;;) {
            std::int64_t n = bodyStream_->read(buffer, sizeof buffer);
            if (n <= 0) break;
            connection_->write(std::string_view(buffer, std::size_t(n)));
        }
    } else if (hasBodyFile()) {
        connection_->sendFile(bodyFile_.get(), bodyFileOffset_, bodyFileCount_);
    } else if (!bodyText.empty()) {
        connection_->write(bodyText);
    }
}

}  // namespace mosaro
