// The request loop over raw sockets: parsing, keep-alive, bodies, errors.
#include <gtest/gtest.h>

#include "serverFixture.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

// Takes the text from the first "key=" to the end of its line, wherever in the body that is. The
// marker for a missing key keeps it apart from an empty value.
std::string field(const std::string& body, const std::string& key) {
    auto at = body.find(key + "=");
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 1;
    return body.substr(at, body.find('\n', at) - at);
}

}  // namespace

TEST_F(WebserverTest, RequestLineSplitsAndDecoding) {
    struct Case {
        std::string line, method, version, path, query;
    };
    // The method ends at the first space and the version starts after the last, so "/sp ace/x"
    // keeps its space and "GET /x" yields version "/x" and path "/". Slash pairs collapse in one
    // pass: "//a//b" becomes "/a/b", but "///x" still leaves "//x". A plus stays a plus in the
    // path, and %u00e9 decodes to the same UTF-8 bytes as %C3%A9.
    const Case cases[] = {
        {"GET /a%20b/c.html?x=1 HTTP/1.1", "GET", "HTTP/1.1", "/a b/c.html", "x=1"},
        {"GET /x", "GET", "/x", "/", ""},
        {"get /caf%C3%A9 HTTP/1.1", "GET", "HTTP/1.1", "/caf\xC3\xA9", ""},
        {"GET /caf%u00e9 HTTP/1.1", "GET", "HTTP/1.1", "/caf\xC3\xA9", ""},
        {"GET /a+b HTTP/1.1", "GET", "HTTP/1.1", "/a+b", ""},
        {"GET /sp ace/x HTTP/1.1", "GET", "HTTP/1.1", "/sp ace/x", ""},
        {"GET //a//b HTTP/1.1", "GET", "HTTP/1.1", "/a/b", ""},
        {"GET ///x HTTP/1.1", "GET", "HTTP/1.1", "//x", ""},
        {"GET http://example.org/abs?q HTTP/1.1", "GET", "HTTP/1.1", "/abs", "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = exchange(c.line + "\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(field(r.body, "method"), c.method);
        EXPECT_EQ(field(r.body, "version"), c.version);
        EXPECT_EQ(field(r.body, "path"), c.path);
        EXPECT_EQ(field(r.body, "query"), c.query);
        EXPECT_EQ(r.header("Server"), "Ardentis/1.1");
    }
    // There is no Host header here, so the host can only come from the absolute address.
    auto abs = exchange("GET http://example.org/abs HTTP/1.1\r\n\r\n");
    EXPECT_EQ(field(abs.body, "host"), "example.org");
}

TEST_F(WebserverTest, UnparsableRequestsAreAnsweredAndClosed) {
    struct Case {
        std::string request;
        int status;
    };
    std::string manyHeaders = "GET /x HTTP/1.1\r\n";
    for (int i = 0; i < 201; ++i) manyHeaders += "X-H: y\r\n";
    // The last three cases hide a NUL or a line break behind percent escapes, so the refusal has
    // to look at the decoded path. Known but unsupported methods get 501, not 400.
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {std::string(20, '\n') + "GET /x HTTP/1.1\r\n\r\n", 400},
        {manyHeaders + "\r\n", 400},
        {"GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", 400},
        {"PUT /x HTTP/1.1\r\n\r\n", 501},
        {"OPTIONS * HTTP/1.1\r\n\r\n", 501},
        {"GET /x HTTP/1.1\r\nAuthorization: Digest abc\r\n\r\n", 400},
        {"GET /x%00.jpg HTTP/1.1\r\n\r\n", 400},
        {"GET /x%u0000 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%0d%0aX HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        RawClient cl(port);
        // The second request is bait: if the server went on parsing, its answer would arrive and
        // closedByPeer would return false.
        cl.send(c.request + "GET /second HTTP/1.1\r\n\r\n");
        auto r = cl.read();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_TRUE(cl.closedByPeer()) << "nothing more is read as a request";
    }
    EXPECT_EQ(TIdHTTPResponseInfo::reasonPhrase(416), "Unknown Response Code");
    EXPECT_EQ(TIdHTTPResponseInfo::reasonPhrase(413), "Request Entity To Long");
}

TEST_F(WebserverTest, FormBodyAndQueryJoinIntoParamText) {
    auto r = exchange(
        "POST /form?b=2 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\n"
        "a=1&c=%41");
    // The body's parameters come before the query's. paramText stays encoded, and only the split
    // list is decoded, so %41 shows as A there alone.
    EXPECT_EQ(field(r.body, "paramText"), "a=1&c=%41&b=2");
    EXPECT_EQ(field(r.body, "params"), "[a=1][c=A][b=2]");
    // Empty pieces between and after ampersands are kept as empty parameters, which makes four
    // entries of this query.
    auto q = exchange("GET /q?x=1&&y=%C3%A9& HTTP/1.1\r\n\r\n");
    EXPECT_EQ(field(q.body, "params"), "[x=1][][y=\xC3\xA9][]");
}

TEST_F(WebserverTest, KeepAliveRules) {
    struct Case {
        std::string version, connection;
        bool persists;
    };
    // HTTP/1.1 persists unless close appears in the list, in whatever case; HTTP/1.0 persists only
    // when keep-alive is asked for.
    const Case cases[] = {
        {"HTTP/1.1", "", true},       {"HTTP/1.1", "Keep-alive", true},
        {"HTTP/1.1", "close", false}, {"HTTP/1.1", "keep-alive, Close", false},
        {"HTTP/1.0", "", false},      {"HTTP/1.0", "keep-alive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.connection);
        RawClient cl(port);
        std::string h = c.connection.empty() ? "" : "Connection: " + c.connection + "\r\n";
        cl.send("GET /one " + c.version + "\r\n" + h + "\r\n");
        auto r = cl.read();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Connection"), c.persists ? "keep-alive" : "close");
        if (c.persists) {
            // The header alone would not prove persistence, so a second request has to be answered
            // on the same socket.
            cl.send("GET /two " + c.version + "\r\n" + h + "\r\n");
            EXPECT_EQ(field(cl.read().body, "path"), "/two");
        } else {
            EXPECT_TRUE(cl.closedByPeer());
        }
    }
}

TEST_F(WebserverTest, HeadSendsLengthWithoutBodyAndPipeliningKeepsOrder) {
    RawClient cl(port);
    // All three requests go out at once. The first read must be told it is a HEAD answer, or it
    // would wait for 5000 bytes; stray body bytes would end up in front of the next status line.
    cl.send("HEAD /big?5000 HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\nGET /none HTTP/1.1\r\n\r\n");
    auto h = cl.read(true);
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.header("Content-Length"), "5000");
    auto g = cl.read();
    EXPECT_EQ(field(g.body, "path"), "/after") << "no HEAD body bytes were sent before it";
    // EchoServer declines /none, which surfaces as a 404 with a body of one space.
    auto n = cl.read();
    EXPECT_EQ(n.status, 404);
    EXPECT_EQ(n.body, " ");
}

TEST_F(WebserverTest, BodiesCappedChunkedAndContinued) {
    {
        RawClient cl(port);
        // 16777217 is 16 * 1024 * 1024 + 1. No body bytes follow, so the refusal must come from
        // the header alone.
        cl.send("POST /x HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n");
        auto r = cl.read();
        EXPECT_EQ(r.status, 413);
        EXPECT_TRUE(cl.closedByPeer());
    }
    {
        RawClient cl(port);
        // Chunks of 3 and 4 bytes join to "a=1&b=2", and the ";ext" extension is skipped. The next
        // request starts right after the blank line that ends the zero chunk, so a miscounted byte
        // would spoil it.
        cl.send(
            "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4;ext\r\n&b=2\r\n0\r\n\r\n"
            "GET /next HTTP/1.1\r\n\r\n");
        EXPECT_EQ(field(cl.read().body, "paramText"), "a=1&b=2");
        EXPECT_EQ(field(cl.read().body, "path"), "/next");
    }
    {
        RawClient cl(port);
        cl.send("POST /x HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
        // read stops at the interim 100, so the body is sent only after it and the next read gets
        // the final answer.
        EXPECT_EQ(cl.read().status, 100);
        cl.send("a=1");
        EXPECT_EQ(field(cl.read().body, "paramText"), "a=1");
    }
    {
        RawClient cl(port);
        cl.send("POST /x HTTP/1.1\r\n\r\nuntil-close");
        // With neither a length nor chunks, the end of input ends the body. Only the sending side
        // is shut, so the answer can still be received, but no further request can follow.
        cl.closeWrite();
        auto r = cl.read();
        EXPECT_EQ(field(r.body, "paramText"), "until-close");
        EXPECT_EQ(r.header("Connection"), "close");
    }
}

TEST_F(WebserverTest, UnreadStreamBodyIsDrainedBeforeThePipelinedRequest) {
    RawClient cl(port);
    // The body is itself a valid request of 26 bytes. If the handler's unread bytes were left on
    // the connection, the next answer would show /smuggled in place of /real.
    std::string body = "GET /smuggled HTTP/1.1\r\n\r\n";
    cl.send("POST /upload/skip HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
            "GET /real HTTP/1.1\r\n\r\n");
    auto first = cl.read();
    EXPECT_EQ(first.body, "got 0 stream=1");
    EXPECT_EQ(field(cl.read().body, "path"), "/real");

    RawClient reader(port);
    // Content-Length covers just "hello"; the handler's reads must stop there and not run into the
    // GET behind it.
    reader.send("POST /upload/read HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reader.read().body, "got 5 stream=1");
    EXPECT_EQ(field(reader.read().body, "path"), "/after");
}

TEST_F(WebserverTest, StreamWantingPostIsNotReadWhenRefused) {
    // The module refuses; the body (above the drain limit) is never read,
    // and the connection closes after the 401.
    RawClient cl(port);
    // Only 4 of the announced 2000000 bytes are sent, so a server that waited for the rest would
    // not get to its 401 in time.
    cl.send("POST /upload/guarded HTTP/1.1\r\nContent-Length: 2000000\r\n\r\nxxxx");
    auto r = cl.read();
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(cl.closedByPeer());
    // A small unread body is drained instead, and the connection goes on.
    RawClient small(port);
    small.send("POST /upload/guarded HTTP/1.1\r\nContent-Length: 4\r\n\r\nxxxxGET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(small.read().status, 401);
    EXPECT_NE(small.read().body.find("path=/next"), std::string::npos);
}

TEST_F(WebserverTest, StopClosesIdleKeptAliveConnections) {
    RawClient cl(port);
    cl.send("GET /a HTTP/1.1\r\n\r\n");
    ASSERT_EQ(cl.read().status, 200);
    // Reading the answer first makes sure that the connection is established and idle before it is
    // counted and the server stopped.
    EXPECT_EQ(web->core().liveConnections(), 1u);
    web->setActive(false);
    EXPECT_TRUE(cl.closedByPeer(2000));
    EXPECT_EQ(web->core().liveConnections(), 0u);
}

TEST_F(WebserverTest, ClientClosingMidBodyLeavesTheServerRunning) {
    // Each client goes out of scope without reading its 8000000 bytes, so the server can be cut
    // off while sending. The exchange after the loop shows that it still serves.
    for (int i = 0; i < 3; ++i) {
        RawClient cl(port);
        cl.send("GET /big?8000000 HTTP/1.1\r\n\r\n");
    }
    auto r = exchange("GET /still HTTP/1.1\r\n\r\n");
    EXPECT_EQ(field(r.body, "path"), "/still");
}
