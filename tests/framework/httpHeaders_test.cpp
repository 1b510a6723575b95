#include "httpHeaders.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base64Codec.h"
#include "exceptions.h"

using namespace mosaro;

namespace {

TIdRequestHeaderInfo requestWith(std::initializer_list<const char*> lines) {
    TIdRequestHeaderInfo r;
    for (const char* l : lines) r.rawHeaders.addLine(l);
    r.processHeaders();
    return r;
}

}  // namespace

TEST(HttpHeaders, ContentLengthIs64BitAndMinusOneWhenMissingOrBad) {
    struct Case {
        const char* line;
        std::int64_t length;
        bool has;
    };
    const Case cases[] = {
        {"Content-Length: 5000000000", 5000000000LL, true},
        {"Content-Length:  0 ", 0, true},
        {"Content-Length: -5", -1, false},
        {"Content-Length: 12x", -1, false},
        {"X-Other: 1", -1, false},
    };
    for (const auto& c : cases) {
        auto r = requestWith({c.line});
        EXPECT_EQ(r.contentLength, c.length) << c.line;
        EXPECT_EQ(r.hasContentLength(), c.has) << c.line;
    }
}

TEST(HttpHeaders, RangeFieldsAndFlags) {
    struct Case {
        const char* line;
        std::int64_t start, end;
        bool suffix, endGiven;
    };
    const Case cases[] = {
        {"Range: bytes=100-", 100, 0, false, false},
        {"Range: bytes=-500", 0, 500, true, true},
        {"Range: bytes=0-0", 0, 0, false, true},
        {"Range: bytes=5000000000-6000000000", 5000000000LL, 6000000000LL, false, true},
        {"Range: bytes=1-2 trailing", 1, 2, false, true},
        {"Range: bytes=0-1,5-6", 0, 0, false, false},
        {"Range: bytes=x-y", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        auto r = requestWith({c.line});
        EXPECT_EQ(r.contentRangeStart, c.start) << c.line;
        EXPECT_EQ(r.contentRangeEnd, c.end) << c.line;
        EXPECT_EQ(r.rangeSuffix, c.suffix) << c.line;
        EXPECT_EQ(r.rangeEndGiven, c.endGiven) << c.line;
    }
}

TEST(HttpHeaders, RequestFieldsAndPresets) {
    TIdRequestHeaderInfo fresh;
    EXPECT_EQ(fresh.accept, "text/html, */*");
    EXPECT_EQ(fresh.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    auto r = requestWith({"host: example", "User-Agent: curl/7", "Referer: http://x/", "Connection: Keep-alive",
                          "Content-Type: text/xml"});
    EXPECT_EQ(r.host, "example");
    EXPECT_EQ(r.userAgent, "curl/7");
    EXPECT_EQ(r.referer, "http://x/");
    EXPECT_EQ(r.connection, "Keep-alive");
    EXPECT_EQ(r.contentType, "text/xml");
    r.clear();
    EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.host, "");
    EXPECT_EQ(r.contentLength, -1);
}

TEST(HttpHeaders, EntityBuildOrderAndSkippedFields) {
    TIdResponseHeaderInfo r;
    r.customHeaders.add("X-Custom", "1");
    r.pragma = "no-cache";
    r.lastModified = UtcUnixSecs(1709626150);  // Tue, 05 Mar 2024 08:09:10 GMT
    r.date = UtcUnixSecs(1709626150);
    r.cacheControl = "no-store";
    r.contentLength = 0;
    r.contentType = "text/plain";
    r.contentLanguage = "en";
    r.contentEncoding = "gzip";
    r.contentVersion = "1";
    r.connection = "close";
    r.buildHeaders();
    std::vector<std::string> want = {"Connection: close",
                                     "Content-Version: 1",
                                     "Content-Encoding: gzip",
                                     "Content-Language: en",
                                     "Content-Type: text/plain",
                                     "Content-Length: 0",
                                     "Cache-control: no-store",
                                     "Date: Tue, 05 Mar 2024 08:09:10 GMT",
                                     "Last-Modified: Tue, 05 Mar 2024 08:09:10 GMT",
                                     "Pragma: no-cache",
                                     "X-Custom: 1"};
    EXPECT_EQ(r.rawHeaders.lines(), want);

    TIdResponseHeaderInfo empty;
    empty.contentType.clear();
    empty.buildHeaders();
    EXPECT_TRUE(empty.rawHeaders.empty()) << "no dates, no length, nothing written";
}

TEST(HttpHeaders, DatesInAllThreeFormsAndUnreadable) {
    const UtcUnixSecs t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
    EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
    EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), t);
    EXPECT_EQ(parseHttpDate("yesterday").value, 0);
    EXPECT_EQ(parseHttpDate("").value, 0);
}

TEST(HttpHeaders, IntegerExpiresCountsFromNowForAnyValue) {
    std::int64_t before = std::time(nullptr);
    auto r = requestWith({"Expires: 172800"});
    EXPECT_GE(r.expires.value, before + 172800);
    EXPECT_LE(r.expires.value, std::int64_t(std::time(nullptr)) + 172800);
    auto d = requestWith({"Expires: Sun, 06 Nov 1994 08:49:37 GMT"});
    EXPECT_EQ(d.expires.value, 784111777);
}

TEST(HttpHeaders, ResponseContentRangeAndAuthenticateLists) {
    TIdResponseHeaderInfo r;
    r.rawHeaders.addLine("Content-Range: bytes 5000000000-5000000099/6000000000");
    r.rawHeaders.addLine("WWW-Authenticate: Negotiate");
    r.rawHeaders.addLine("WWW-Authenticate: NTLM");
    r.rawHeaders.addLine("Location: /x");
    r.processHeaders();
    EXPECT_EQ(r.contentRangeStart, 5000000000LL);
    EXPECT_EQ(r.contentRangeEnd, 5000000099LL);
    EXPECT_EQ(r.wwwAuthenticate, (std::vector<std::string>{"Negotiate", "NTLM"}));
    EXPECT_EQ(r.location, "/x");

    TIdResponseHeaderInfo bad;
    bad.rawHeaders.addLine("Content-Range: bytes a-b/c");
    EXPECT_THROW(bad.processHeaders(), Exception);
}

TEST(HttpHeaders, ClientRangeAndIfModifiedSince) {
    TIdRequestHeaderInfo r;
    r.contentRangeStart = 100;
    r.buildHeaders();
    EXPECT_EQ(r.rawHeaders.value("Range"), "bytes=100-");
    r.contentRangeEnd = 200;
    r.lastModified = UtcUnixSecs(784111777);
    r.buildHeaders();
    EXPECT_EQ(r.rawHeaders.value("Range"), "bytes=100-200");
    EXPECT_EQ(r.rawHeaders.value("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpHeaders, ListAddKeepsRepeatsAndSetReplacesInPlace) {
    TIdHeaderList h;
    h.add("A", "1");
    h.add("WWW-Authenticate", "Negotiate");
    h.add("B", "2");
    h.add("www-authenticate", "NTLM");
    EXPECT_EQ(h.values("WWW-AUTHENTICATE").size(), 2u);
    h.set("www-authenticate", "Basic");
    EXPECT_EQ(h.lines(), (std::vector<std::string>{"A: 1", "WWW-Authenticate: Basic", "B: 2"}));
    h.set("C", "3");
    EXPECT_EQ(h.lines().back(), "C: 3");
    // Long values are never folded.
    std::string longValue(70000, 'x');
    h.set("Authorization", longValue);
    EXPECT_EQ(h.value("authorization").size(), 70000u);
}

TEST(HttpHeaders, ProxyChangeDropsCachedLogin) {
    TIdProxyConnectionInfo p;
    p.setProxyServer("proxy");
    p.setProxyPort(3128);
    p.basicAuthentication = true;
    p.proxyUsername = "u";
    p.proxyPassword = "p";
    EXPECT_EQ(p.proxyAuthorization(), "Basic dTpw");
    p.proxyPassword = "q";
    p.setProxyServer("PROXY");
    EXPECT_EQ(p.proxyAuthorization(), "Basic dTpw") << "same server without regard to case keeps it";
    p.setProxyPort(8080);
    EXPECT_EQ(p.proxyAuthorization(), "Basic dTpx");
}

TEST(Base64, RoundTripsAndRefusesGarbage) {
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(base64Decode(base64Encode(s)).value(), s);
    EXPECT_EQ(base64Encode("u:p"), "dTpw");
    EXPECT_FALSE(base64Decode("abc").has_value());
    EXPECT_FALSE(base64Decode("ab!d").has_value());
    EXPECT_FALSE(base64Decode("a===").has_value());
    EXPECT_FALSE(base64Decode("ab==cdef").has_value());
    EXPECT_EQ(base64Decode(" dTpw ").value(), "u:p");
}
