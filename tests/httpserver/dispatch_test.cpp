// Dispatch of the web server object: modules, sessions, the login step,
// error answers and the body structures.
#include <gtest/gtest.h>

#include <cerrno>

#include "base64Codec.h"
#include "serverFixture.h"

using namespace mosaro;
using namespace mosaro::test;

// One contiguous search string checks the order of the challenges as well as their presence:
// Negotiate first, then NTLM, then Basic. A client that takes the first scheme it knows depends on
// that order. The refusal must also leave a log line with the peer's address.
TEST_F(WebserverTest, RefusalCarriesChallengesAndTheErrorPage) {
    auto r = exchange("GET /secure/x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(r.head.find("WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n"
                          "WWW-Authenticate: Basic realm=\"Ardentis Web Server\"\r\n"),
              std::string::npos)
        << r.head;
    EXPECT_NE(r.body.find("<h1>401: Unauthorized</h1>You are not authorized"), std::string::npos);
    EXPECT_TRUE(logged("WWW authentication failed: 127.0.0.1"));
}

TEST_F(WebserverTest, AcceptedRequestGetsASessionWithAuthedAt) {
    std::string basic = "Authorization: Basic " + base64Encode("alice:pw") + "\r\n";
    auto r = exchange("GET /secure/x HTTP/1.1\r\n" + basic + "\r\n");
    ASSERT_EQ(r.status, 200);
    std::string cookie = r.header("Set-Cookie");
    ASSERT_EQ(cookie.rfind("IDHTTPSESSIONID=", 0), 0u) << cookie;
    // "IDHTTPSESSIONID=" is 16 characters long, so the id starts at offset 16 and its length is
    // the position of the semicolon less 16.
    std::string id = cookie.substr(16, cookie.find(';') - 16);
    EXPECT_EQ(id.size(), 15u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_NE(cookie.find("path=/"), std::string::npos);
    EXPECT_NE(r.body.find("hello alice pw session="), std::string::npos);
    EXPECT_EQ(r.body.find("session=none"), std::string::npos);

    // The cookie (in any case) finds the session again; no new cookie.
    std::string lower = id;
    // tolower needs a value in the unsigned char range; a negative char would be undefined
    // behaviour.
    for (auto& c : lower) c = char(std::tolower((unsigned char)c));
    // The session cookie stands second, behind an unrelated one, so the server has to search the
    // whole Cookie header.
    auto again = exchange("GET /secure/y HTTP/1.1\r\n" + basic + "Cookie: a=b; IDHTTPSESSIONID=" + lower + "\r\n\r\n");
    EXPECT_EQ(again.header("Set-Cookie"), "");
    // Compares everything from "session=" to the end of both bodies, so the two requests must have
    // seen the same session. The count of 1 below rules out a second session created on the side.
    EXPECT_EQ(again.body.substr(again.body.find("session=")), r.body.substr(r.body.find("session=")));
    EXPECT_EQ(web->core().sessionList().count(), 1u);
}

// The handshake state belongs to the connection, so all legs must go through the same client: type
// 1 is answered by 401 with the server's token, type 3 by the page itself.
TEST_F(WebserverTest, NtlmThreeLegsOnOneConnection) {
    RawClient cl(port);
    cl.send("GET /secure/a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(1)) + "\r\n\r\n");
    auto challenge = cl.read();
    EXPECT_EQ(challenge.status, 401);
    EXPECT_EQ(challenge.statusLine, "HTTP/1.1 401 Access Denied");
    EXPECT_EQ(challenge.body, "Access Denied\r\n");
    // The length is given because the token holds NUL bytes, at which a plain literal would end: 8
    // bytes of signature with its NUL, 4 bytes of message type 2 in little-endian order, and 9 for
    // "challenge" make 21.
    EXPECT_EQ(challenge.header("WWW-Authenticate"),
              "NTLM " + base64Encode(std::string("NTLMSSP\0\x02\0\0\0challenge", 21)));

    cl.send("GET /secure/a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(3, "good")) + "\r\n\r\n");
    auto served = cl.read();
    EXPECT_EQ(served.status, 200);
    // The first 25 characters end just after the "s" that follows the password's place. Where the
    // Basic login shows "pw", this one shows a fixed marker, as NTLM never hands the server a
    // password.
    EXPECT_EQ(served.body.substr(0, 25), "hello DOM\\alice ***SSPI s");

    // Later requests on the connection are the established user.
    cl.send("GET /secure/b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(cl.read().body.substr(0, 15), "hello DOM\\alice");
    // Tokens are never dumped: only their type and length.
    EXPECT_TRUE(logged("NTLM message type 3, 16 bytes"));
    // "good" is the payload put into the type 3 token, so finding it in the log would mean token
    // contents had leaked there.
    EXPECT_FALSE(logged("good"));
}

// A failed last leg does not end in another 401. The request runs with an empty user name and the
// connection closes after the answer, so no half-finished login can be carried into a later
// request.
TEST_F(WebserverTest, NtlmWrongPasswordServesWithoutUserAndCloses) {
    RawClient cl(port);
    cl.send("GET /a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(1)) + "\r\n\r\n");
    ASSERT_EQ(cl.read().status, 401);
    cl.send("GET /a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(3, "bad")) + "\r\n\r\n");
    auto r = cl.read();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("user=\n"), std::string::npos);
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(cl.closedByPeer());
    EXPECT_TRUE(logged("NTLM Login failed (127.0.0.1)"));
}

TEST_F(WebserverTest, NtlmHandshakeRestartsOnANewNegotiate) {
    RawClient cl(port);
    cl.send("GET /a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(1)) + "\r\n\r\n");
    ASSERT_EQ(cl.read().status, 401);
    // A second type 1 message arrives where type 3 was due. It must drop the open handshake and
    // get a fresh challenge; fed into the old one it would be a wrong leg. The type 3 that follows
    // then completes the new handshake.
    cl.send("GET /a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(1)) + "\r\n\r\n");
    ASSERT_EQ(cl.read().status, 401);
    cl.send("GET /a HTTP/1.1\r\nAuthorization: NTLM " + base64Encode(ntlmToken(3, "good")) + "\r\n\r\n");
    EXPECT_NE(cl.read().body.find("user=DOM\\alice"), std::string::npos);
}

TEST_F(WebserverTest, MultiLegNegotiateAsksForTheNameOnlyWhenComplete) {
    RawClient cl(port);
    cl.send("GET /a HTTP/1.1\r\nAuthorization: Negotiate " + base64Encode("spnego-leg1") + "\r\n\r\n");
    auto mid = cl.read();
    EXPECT_EQ(mid.status, 401);
    // The server's token for an unfinished login travels with the 401, and the client answers it
    // with its next leg.
    EXPECT_EQ(mid.header("WWW-Authenticate"), "Negotiate " + base64Encode("mid"));
    cl.send("GET /a HTTP/1.1\r\nAuthorization: Negotiate " + base64Encode("spnego-leg2") + "\r\n\r\n");
    auto done = cl.read();
    EXPECT_EQ(done.status, 200);
    EXPECT_NE(done.body.find("user=DOM\\alice"), std::string::npos);
    // The last token travels with the 200, so the client can complete its own side of the
    // handshake.
    EXPECT_EQ(done.header("WWW-Authenticate"), "Negotiate " + base64Encode("fin"));
    cl.send("GET /a HTTP/1.1\r\n\r\n");
    auto later = cl.read();
    EXPECT_EQ(later.header("WWW-Authenticate"), "") << "the final token goes out once";
    EXPECT_NE(later.body.find("user=DOM\\alice"), std::string::npos);
}

TEST_F(WebserverTest, HandshakeTokenRules) {
    // A token too short to hold an NTLM header counts as a first leg, and so does type 1. Type 3
    // does not: it answers a challenge and makes sense only inside a handshake that is already
    // open.
    EXPECT_TRUE(TIdCustomHTTPServer::startsHandshake("short"));
    EXPECT_TRUE(TIdCustomHTTPServer::startsHandshake(ntlmToken(1)));
    EXPECT_FALSE(TIdCustomHTTPServer::startsHandshake(ntlmToken(3)));
    // Undecodable Basic credentials count as none.
    auto r = exchange("GET /a HTTP/1.1\r\nAuthorization: Basic !!!\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("user=\n"), std::string::npos);
}

TEST_F(WebserverTest, HandlerFailuresGiveAnEscaped500) {
    auto r = exchange("GET /throw HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, 500);
    // The code appears twice because the reason text itself begins with "500"; the same text is
    // the heading of the page below.
    EXPECT_EQ(r.statusLine, "HTTP/1.1 500 500 Internal Error");
    // The exception text can hold input from the request, so its angle brackets must arrive as
    // entities and no live script tag may remain.
    EXPECT_NE(r.body.find("<h1>500 Internal Error</h1>&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(r.body.find("<script>"), std::string::npos);

    auto bad = exchange("GET /throw/header HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bad.status, 500);
    // Neither the session cookie nor the offending header may survive into the error answer;
    // sending X-Bad again would fail the same way.
    EXPECT_EQ(bad.header("Set-Cookie"), "");
    EXPECT_EQ(bad.header("X-Bad"), "");
}

// Socket failures while serving: no 500 page, no access-log line, and a
// log line by the kind of failure.
TEST_F(WebserverTest, SocketFailuresWhileServingAreLoggedByKind) {
    struct Row {
        int error;
        const char* logged;
        // Whether the "Socket error while serving" line is expected. Only EACCES gets it; EPIPE
        // and ECONNRESET mean that the client went away, which is ordinary.
        bool warned;
    } rows[] = {
        {EPIPE, "Ignoring IE disconnect error", false},
        {ECONNRESET, "raised", false},
        {EACCES, "Socket error while serving", true},
    };
    for (const auto& row : rows) {
        {
            // Each row must see only its own log lines, otherwise the EACCES text could satisfy or
            // spoil another row. The lock is needed because the server logs from its own threads.
            std::lock_guard g(logLock);
            logLines.clear();
        }
        RawClient cl(port);
        cl.send("GET /throw/socket/" + std::to_string(row.error) + " HTTP/1.1\r\n\r\n");
        cl.read();
        EXPECT_TRUE(logged(row.logged)) << row.error;
        EXPECT_EQ(logged("Socket error while serving"), row.warned) << row.error;
    }
}

TEST_F(WebserverTest, XmlBodiesReachTheServersAsATree) {
    std::string xml = "<r><a/><b/></r>";
    auto r = exchange("POST /xml HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(xml.size()) +
                      "\r\n\r\n" + xml);
    // The answer is the root's name and its number of children, here a and b, which shows that the
    // handler got a parsed tree and not the text.
    EXPECT_EQ(r.body, "r:2");
    // The text stops inside an end tag, but Content-Length matches it, so the request is complete
    // and only the XML parser can reject it.
    std::string broken = "<r><a></r";
    auto b =
        exchange("POST /xml HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(broken.size()) +
                 "\r\n\r\n" + broken);
    EXPECT_EQ(b.status, 500);
    EXPECT_NE(b.body.find("Could not create DOM: invalid XML"), std::string::npos);
}

TEST(WebserverRules, PathCleanUpAndPrefixRules) {
    EXPECT_EQ(TWebserver::cleanUpPath(""), "/");
    EXPECT_EQ(TWebserver::cleanUpPath("//a//b"), "/a/b");
    // Pairs of slashes are replaced in one pass from the left: "///x" becomes "/" for the first
    // pair plus the remaining "/x", which gives "//x". The result is not scanned again.
    EXPECT_EQ(TWebserver::cleanUpPath("///x"), "//x");
    struct Case {
        const char* path;
        const char* base;
        // "prefix" is a plain match of the leading characters, while "folder" also needs the match
        // to end at a path boundary. So "/contentX/a.xml" has the prefix "/content" but is not in
        // that folder, and "/_1.2/status.html" is reached by "/_1.2/status" as a prefix only.
        bool folder, prefix;
    };
    const Case cases[] = {
        {"/content", "/content", true, true},
        {"/content/", "/content", true, true},
        {"/content/a.mp4", "/content", true, true},
        {"/contentX/a.xml", "/content", false, true},
        {"/contentX", "/content/", false, false},
        {"/content/a", "/content/", true, true},
        {"/_1.2/status.html", "/_1.2/status", false, true},
        {"/anything", "/", true, true},
        {"/other", "/content", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathInFolder(c.path, c.base), c.folder) << c.path << " in " << c.base;
        EXPECT_EQ(pathHasPrefix(c.path, c.base), c.prefix) << c.path << " prefix " << c.base;
    }
}

TEST(WebserverRules, MultipartFields) {
    // The list starts with a value for "a" to show that a parsed field replaces an entry of the
    // same name instead of being added behind it.
    std::vector<std::string> list{"a=old"};
    std::string body =
        "-----------------------------9051914041544843365972754266\r\n"
        "Content-Disposition: form-data; name=\"a\"\r\n\r\nline1\r\nline2\r\n"
        "-----------------------------9051914041544843365972754266\r\n"
        "Content-Disposition: form-data; name=\"b\"\r\n\r\nvalue b\r\n"
        "-----------------------------9051914041544843365972754266\r\n"
        "Content-Disposition: form-data; name=\"open\"\r\n\r\nnever closed";
    // The delimiter lines in the body are the boundary with two more dashes in front. Only the
    // line break right before a delimiter is cut off, so the one inside "line1\r\nline2" stays.
    // The field "open" has no delimiter after it and is dropped.
    TWebserver::parseMultipartForm("---------------------------9051914041544843365972754266", body, list);
    EXPECT_EQ(list, (std::vector<std::string>{"a=line1\r\nline2", "b=value b"}));
}

TEST_F(WebserverTest, AReplyTheCoreCannotSendBecomesItsOwn500) {
    // The handler leaves a header that cannot go out: the core's bare form,
    // with the session cookie and the handler's headers dropped.
    auto r = exchange("GET /throw/header HTTP/1.1\r\nConnection: close\r\n\r\n");
    // Here the reason is the standard text and the body is the bare message, unlike the page for a
    // handler's exception, whose status line repeats the code.
    EXPECT_EQ(r.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.body, "Header X-Bad holds a line break");
}

TEST_F(WebserverTest, AnEmptyLoginTokenServesWithoutUserAndCloses) {
    // The first header has a scheme but no token, the second a token that is not base64. Both
    // leave nothing to start a handshake with, so they get no challenge; the request is served
    // without a user and the connection ends.
    for (const char* header : {"Authorization: Negotiate\r\n", "Authorization: NTLM !!!\r\n"}) {
        SCOPED_TRACE(header);
        RawClient cl(port);
        cl.send(std::string("GET /a HTTP/1.1\r\n") + header + "\r\n");
        auto r = cl.read();
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("user=\n"), std::string::npos);
        EXPECT_EQ(r.header("WWW-Authenticate"), "");
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_TRUE(cl.closedByPeer());
    }
}
