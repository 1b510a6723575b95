#pragma once
// Typed fields of an HTTP message and their conversion from and to raw
// header lines, shared by the server core and the HTTP client. Lengths and
// ranges are 64-bit; dates are universal instants, 0 meaning "none".
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeUtils.h"

namespace mosaro {

// Ordered header lines. Names compare without regard to case. `add` keeps
// repeated names (WWW-Authenticate, Set-Cookie); `set` replaces in place.
class TIdHeaderList {
public:
    using Entry = std::pair<std::string, std::string>;

    void add(std::string name, std::string value);
    void set(const std::string& name, std::string value);
    // A raw "Name: value" line; a line without a colon is kept as a name
    // with an empty value.
    void addLine(std::string_view line);
    void remove(const std::string& name);
    void clear() { entries_.clear(); }

    bool has(std::string_view name) const;
    // The first value of that name, "" when there is none.
    std::string value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    // "Name: value" per entry.
    std::vector<std::string> lines() const;

private:
    std::vector<Entry> entries_;
};

// HTTP dates: RFC 1123, RFC 850 and asctime forms; 0 when unreadable.
UtcUnixSecs parseHttpDate(std::string_view text);

class TIdEntityHeaderInfo {
public:
    TIdEntityHeaderInfo() = default;
    virtual ~TIdEntityHeaderInfo() = default;

    virtual void processHeaders();
    virtual void buildHeaders();
    virtual void clear();

    void setContentLength(std::int64_t v) { contentLength = v; }
    bool hasContentLength() const { return contentLength >= 0; }

    std::string cacheControl;
    std::string connection;
    std::string contentEncoding;
    std::string contentLanguage;
    std::int64_t contentLength = -1;
    std::int64_t contentRangeStart = 0;
    std::int64_t contentRangeEnd = 0;
    // "bytes=-N": the last N bytes are wanted (contentRangeEnd holds N).
    bool rangeSuffix = false;
    // "bytes=a-b" with b written, so that "0-0" means one byte.
    bool rangeEndGiven = false;
    std::string contentType;
    std::string contentVersion;
    TIdHeaderList customHeaders;
    UtcUnixSecs date;
    UtcUnixSecs expires;
    UtcUnixSecs lastModified;
    std::string pragma;

    // The raw lines: read by processHeaders, written by buildHeaders.
    TIdHeaderList rawHeaders;

protected:
    void processEntityHeaders();
    void buildEntityHeaders();
    void clearEntity();
};

class TIdRequestHeaderInfo : public TIdEntityHeaderInfo {
public:
    TIdRequestHeaderInfo() { clearRequest(); }

    void processHeaders() override;
    void buildHeaders() override;
    void clear() override;

    std::string accept;
    std::string acceptCharSet;
    std::string acceptEncoding;
    std::string acceptLanguage;
    bool basicAuthentication = false;
    std::string host;
    std::string from;
    std::string password;
    std::string referer;
    std::string userAgent;
    std::string username;
    std::string proxyConnection;

private:
    void clearRequest();
};

class TIdResponseHeaderInfo : public TIdEntityHeaderInfo {
public:
    TIdResponseHeaderInfo() { clearResponse(); }

    void processHeaders() override;
    void buildHeaders() override;
    void clear() override;

    std::string location;
    std::string proxyConnection;
    std::vector<std::string> proxyAuthenticate;
    std::string server;
    std::vector<std::string> wwwAuthenticate;

private:
    void clearResponse();
};

// Proxy settings of a client connection. Changing the server or the port
// drops the cached proxy login, which belongs to the old proxy.
class TIdProxyConnectionInfo {
public:
    void setProxyServer(const std::string& server);
    void setProxyPort(int port);
    void reset();
    const std::string& proxyServer() const { return proxyServer_; }
    int proxyPort() const { return proxyPort_; }
    // "Proxy-Authorization" value, or "" when none is to be sent.
    std::string proxyAuthorization();

    bool basicAuthentication = false;
    std::string proxyUsername;
    std::string proxyPassword;
    // A login value the client worked out (e.g. after a 407); dropped with
    // a change of proxy.
    std::string cachedAuthorization;

private:
    std::string proxyServer_;
    int proxyPort_ = 0;
};

}  // namespace mosaro
