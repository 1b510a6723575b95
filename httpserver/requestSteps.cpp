// The steps of one request, from the request line to the reply.
#include "requestSteps.h"

#include <cerrno>
#include <chrono>

#include "asciiCase.h"
#include "base64Codec.h"
#include "escaping.h"
#include "httpServer.h"
#include "serverLog.h"
#include "textUtils.h"
#include "urlDecoding.h"

namespace mosaro {

namespace {

// Whether a comma-separated header value holds the token.
bool holdsToken(std::string_view value, std::string_view token) {
    // Whole elements are compared, not substrings: "keep-alive, Close" holds "close", but "closed"
    // does not.
    std::size_t start = 0;
    for (;;) {
        auto comma = value.find(',', start);
        std::string_view piece = value.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (sameAsciiText(trimmed(piece), token)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

// A short answer on a connection that then closes (400, 413, 501...).
Step answerAndClose(RequestExchange& x, int code) {
    // A response of its own, so headers already put on x.response do not reach this reply.
    TIdHTTPResponseInfo r(&x.connection);
    r.setHeadOnly(x.request.method == "HEAD");
    r.setResponseCode(code);
    r.setCloseConnection(true);
    r.contentType = "text/html";
    if (!trimmed(x.server.serverSoftware).empty()) r.server = x.server.serverSoftware;
    r.date = toSeconds(nowUtcUnixMillis());
    // A failed send is swallowed: the connection is ending anyway, and the result is answered in
    // either case.
    try {
        r.sendContent();
        x.connection.lingeringClose(1000);
    } catch (const Exception&) {
    }
    return Step::answered;
}

// A line that grew too long is answered; any other socket failure ends the
// connection silently.
Step socketFailed(RequestExchange& x, const EIdSocketError& e) {
    if (e.errorCode() == EMSGSIZE) answerAndClose(x, 400);
    if (e.errorCode() == ETIMEDOUT) x.connection.setTimedOut("request head");
    return Step::answered;
}

// A deadline already passed gives 0, not a negative wait.
int msUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::int64_t>(0, left.count()));
}

// The wait for the next request of a kept-alive connection. False: it ends
// (the idle time passed, or the connection was closed to make room).
bool awaitNextRequest(TIdTCPServerConnection& c) {
    // The idle mark covers just this wait, so a connection in the middle of a request does not
    // count as idle.
    c.setIdle(true);
    bool arrived = c.waitReadable(c.limits().idleTimeoutMs);
    c.setIdle(false);
    // Closing the connection from elsewhere can also end the wait, so readable alone does not
    // prove that a request came.
    return arrived && c.connected();
}

// readRequestBody turns TooLarge into 413 and Refused into 400.
enum class BodyResult { Read, TooLarge, Refused };

// Reads a size line, that many bytes and an empty line, until a chunk of size 0: "5", "hello", "",
// "0", "" gives the body "hello".
BodyResult readChunkedBody(TIdTCPServerConnection& c, std::string& body) {
    const int waitMs = c.limits().bodyTimeoutMs;
    for (;;) {
        std::int64_t size = chunkSizeOf(c.readLine(waitMs));
        if (size < 0) return BodyResult::Refused;
        if (size == 0) {
            // Trailer lines are read and dropped up to the empty line, so the next request starts
            // at the right place. More than kMaxHeaderLines of them are refused.
            for (std::size_t trailers = 0; !c.readLine(waitMs).empty(); ++trailers)
                if (trailers >= kMaxHeaderLines) return BodyResult::Refused;
            return BodyResult::Read;
        }
        // Tested on the announced size, before any of the chunk is read or stored.
        if (std::int64_t(body.size()) + size > kMaxRequestBodyBytes) return BodyResult::TooLarge;
        body += c.readBytes(std::size_t(size), waitMs);
        // Data longer than its announced size shows up here; going on would take body bytes for
        // the next size line.
        if (!c.readLine(waitMs).empty()) return BodyResult::Refused;
    }
}

// Reads a body of the core into text: by Content-Length, chunked, or for a
// POST without either up to the end of input. Everything under the cap.
BodyResult readBody(TIdTCPServerConnection& c, TIdHTTPRequestInfo& req, bool chunked, bool& closeAfter,
                    std::string& body) {
    if (chunked) return readChunkedBody(c, body);
    if (req.contentLength > 0) {
        if (req.contentLength > kMaxRequestBodyBytes) return BodyResult::TooLarge;
        body = c.readBytes(std::size_t(req.contentLength), c.limits().bodyTimeoutMs);
        return BodyResult::Read;
    }
    if (req.method == "POST" && !req.headerLines().has("Content-Length")) {
        // Everything until the client closes; the connection ends after it.
        closeAfter = true;
        char buf[16384];
        for (;;) {
            // A result of 0 is the end of input, which is the only end mark such a body has.
            std::size_t n = c.readSome(buf, sizeof buf, c.limits().bodyTimeoutMs);
            if (n == 0) break;
            if (std::int64_t(body.size() + n) > kMaxRequestBodyBytes) return BodyResult::TooLarge;
            body.append(buf, n);
        }
    }
    return BodyResult::Read;
}

// The path of a request target, and its host when written in absolute form.
struct Target {
    // The path is still encoded here; decodeTarget decodes it.
    std::string path, query, host;
};

Target splitTarget(std::string_view target) {
    Target t;
    for (std::string_view scheme : {"http://", "https://"})
        if (target.size() >= scheme.size() && sameAsciiText(target.substr(0, scheme.size()), scheme)) {
            std::string_view rest = target.substr(scheme.size());
            auto slash = rest.find_first_of("/?");
            t.host = std::string(rest.substr(0, slash));
            target = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
            break;
        }
    // Only the first question mark splits; later ones belong to the query.
    auto q = target.find('?');
    t.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
    return t;
}

bool holdsControl(std::string_view s) {
    // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and pass for control bytes.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Each Cookie header is split at semicolons: "a=1; b=2" adds "a=1" and "b=2". The first piece
// keeps its blanks, later ones are trimmed, and empty pieces are kept.
void splitCookies(TIdHTTPRequestInfo& req) {
    for (const auto& [name, value] : req.headerLines().entries()) {
        if (!sameAsciiText(name, "cookie")) continue;
        std::size_t start = 0;
        bool firstPiece = true;
        for (;;) {
            auto semi = value.find(';', start);
            std::string_view piece =
                std::string_view(value).substr(start, semi == std::string::npos ? semi : semi - start);
            req.cookieList.emplace_back(firstPiece ? piece : trimmed(piece));
            firstPiece = false;
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
    }
}

// The handler sees the connection's user, with the marker in place of a password. Without a login
// on the connection, the name is empty.
void takeWindowsUser(RequestExchange& x) {
    x.request.authUser = x.connection.windowsUserName;
    x.request.authPassword = kSSPIPasswordMarker;
}

// The one place the login state of the connection turns into what this
// request and its reply carry. False: the reply is a 401 and the handler
// does not run.
bool applyLoginState(RequestExchange& x) {
    TIdTCPServerConnection& c = x.connection;
    switch (c.loginState) {
        case LoginState::idle:
            // Basic credentials come with the request itself and must not be overwritten by the
            // connection's user.
            if (!sameAsciiText(x.request.authScheme, "Basic")) takeWindowsUser(x);
            return true;
        case LoginState::failed:
            // The handler still runs after a failed login, but the connection ends with its reply.
            x.response.setCloseConnection(true);
            return true;
        case LoginState::replying:
            break;
    }
    // A request without credentials can still meet a waiting token; it then goes out under the
    // scheme used last on this connection.
    std::string scheme = x.request.authScheme.empty() ? x.state.lastScheme : x.request.authScheme;
    x.response.customHeaders.add("WWW-Authenticate", scheme + " " + base64Encode(c.replyToken));
    // No user name yet means the handshake needs another round. The state stays as it is, and the
    // client gets the token with a 401.
    if (c.windowsUserName.empty()) {
        x.response.setResponseCode(401);
        x.response.statusText = "Access Denied";
        x.response.bodyText = "Access Denied\r\n";
        return false;
    }
    takeWindowsUser(x);
    // The final token goes out once.
    c.loginState = LoginState::idle;
    c.replyToken.clear();
    return true;
}

}  // namespace

// server, connection and state are references and must outlive the exchange. state carries over
// from one request of the connection to the next; the request and response are new each time.
RequestExchange::RequestExchange(TIdCustomHTTPServer& server, TIdTCPServerConnection& connection,
                                 ConnectionRequests& state)
    : server(server), connection(connection), state(state), request(&connection), response(&connection) {}

Step readRequestLine(RequestExchange& x) {
    TIdTCPServerConnection& c = x.connection;
    // Ends the body phase that readRequestBody began for the previous request.
    c.endBody();
    // The first request of a connection skips the idle wait and falls under the head deadline at
    // once.
    if (!x.state.first && !awaitNextRequest(c)) return Step::answered;
    // One deadline covers the request line and all header lines: if 4 of 10 seconds are used, the
    // next read waits at most 6. It is set after the idle wait, so that time does not count.
    x.headDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.limits().headerTimeoutMs);
    std::string line;
    try {
        // Up to eight empty lines before the request line are skipped; the ninth is answered with
        // 400.
        for (int blank = 0; (line = c.readLine(msUntil(x.headDeadline))).empty(); ++blank)
            if (blank >= 8) return answerAndClose(x, 400);
    } catch (const EIdSocketError& e) {
        return socketFailed(x, e);
    } catch (const EIdConnClosedGracefully&) {
        return Step::answered;
    }
    x.state.first = false;
    // The version is taken from the last blank and the method from the first, so a target may hold
    // blanks: "GET /a b.html HTTP/1.1" gives "/a b.html".
    auto lastBlank = line.rfind(' ');
    if (lastBlank == std::string::npos) {
        serverLog(ServerLogLevel::Fine, "Error in parsing command.");
        return answerAndClose(x, 400);
    }
    TIdHTTPRequestInfo& req = x.request;
    req.requestLine = line;
    req.peerIP = c.peerIp();
    req.peerPort = c.peerPort();
    req.protocolVersion = line.substr(lastBlank + 1);
    std::string_view head = std::string_view(line).substr(0, lastBlank);
    auto firstBlank = head.find(' ');
    req.method = asciiUpperCase(head.substr(0, firstBlank));
    // With a single blank, as in "GET /x", the second word counts as the version and the target
    // stays empty.
    if (firstBlank != std::string_view::npos) x.target = std::string(trimmed(head.substr(firstBlank + 1)));
    return Step::goOn;
}

Step checkMethod(RequestExchange& x) {
    const std::string& m = x.request.method;
    // A missing handler is refused here because serveRequest calls onCommandGet without testing
    // it.
    if ((m != "GET" && m != "POST" && m != "HEAD") || !x.server.onCommandGet) return answerAndClose(x, 501);
    return Step::goOn;
}

Step readHeaderLines(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    try {
        std::size_t headerBytes = 0;
        for (;;) {
            std::string h = x.connection.readLine(msUntil(x.headDeadline));
            if (h.empty()) break;
            headerBytes += h.size();
            // Tested before the line is added, so the list never exceeds kMaxHeaderLines.
            if (req.headerLines().size() >= kMaxHeaderLines || headerBytes > kMaxHeaderBytes || !headerLineIsSound(h))
                return answerAndClose(x, 400);
            req.headerLines().addLine(h);
        }
    } catch (const EIdSocketError& e) {
        return socketFailed(x, e);
    }
    req.processHeaders();
    x.framing = bodyFramingOf(req.headerLines());
    if (x.framing.refusal) return answerAndClose(x, x.framing.refusal);
    // Set after processHeaders, so the strictly read length is the one that stands. Chunked bodies
    // have -1, as does a request that gives no length.
    req.contentLength = x.framing.chunked ? -1 : x.framing.contentLength;
    return Step::goOn;
}

Step decodeTarget(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    Target t = splitTarget(x.target);
    x.query = t.query;
    if (x.target == "*") {
        req.documentPath = "*";
        return Step::goOn;
    }
    // An encoded NUL is sought before decoding; other control bytes are sought afterwards, since
    // "%0A" becomes a line feed only then.
    if (holdsEncodedNul(t.path)) return answerAndClose(x, 400);
    req.documentPath = decodeToUtf8(t.path);
    if (holdsControl(req.documentPath)) return answerAndClose(x, 400);
    // The Host header has precedence over the host in the target.
    if (!t.host.empty() && req.host.empty()) req.host = t.host;
    return Step::goOn;
}

Step readRequestBody(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    TIdTCPServerConnection& c = x.connection;
    bool chunked = x.framing.chunked;
    // prepareResponse reads this flag and then does not keep the connection alive.
    if (x.framing.closeAfterReply) x.closeAfterBody = true;
    c.beginBody();
    bool expectContinue = sameAsciiText(trimmed(req.headerLines().value("Expect")), "100-continue");
    if (req.method == "POST" && x.server.onCreatePostStream) req.postBodyStream = x.server.onCreatePostStream(c, req);
    // With a stream from the handler the core reads nothing and applies no size cap. The count of
    // bytes left lets closesAfterReply deal with what the handler did not read.
    if (req.postBodyStream) {
        req.setBodyBytesLeft(req.contentLength);
        if (chunked) req.setChunkedBody();
        if (expectContinue && req.bodyBytesLeft() != 0) c.write("HTTP/1.1 100 Continue\r\n\r\n");
        return Step::goOn;
    }
    // Comes before the 100 Continue, so a client waiting for it is told 413 without sending the
    // body.
    if (req.contentLength > kMaxRequestBodyBytes) return answerAndClose(x, 413);
    if (expectContinue && (chunked || req.contentLength > 0)) c.write("HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    BodyResult r = readBody(c, req, chunked, x.closeAfterBody, body);
    if (r != BodyResult::Read) return answerAndClose(x, r == BodyResult::TooLarge ? 413 : 400);
    // formText stays the body alone; collectParameters later appends the query to paramText.
    req.formText = body;
    req.paramText = std::move(body);
    return Step::goOn;
}

Step collectParameters(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    req.queryText = x.query;
    // Body "a=1" and query "b=2" become "a=1&b=2"; an empty side leaves no stray ampersand.
    if (!req.queryText.empty())
        req.paramText = req.paramText.empty() ? req.queryText : req.paramText + "&" + req.queryText;
    if (x.server.parseParams) {
        // Searched for, not compared, because a charset may follow the type. For other types only
        // the query is decoded, so a JSON body is not taken for parameters.
        if (asciiLowerCase(req.contentType).find("application/x-www-form-urlencoded") != std::string::npos)
            req.decodeParams(req.paramText);
        else
            req.decodeParams(req.queryText);
    }
    splitCookies(req);
    return Step::goOn;
}

Step readCredentials(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    std::string authorization = req.headerLines().value("Authorization");
    req.hasAuthorization = !authorization.empty();
    if (!req.hasAuthorization) return Step::goOn;
    std::string_view a = trimmed(authorization);
    auto blank = a.find(' ');
    std::string scheme(trimmed(a.substr(0, blank)));
    std::string_view rest = blank == std::string_view::npos ? std::string_view() : a.substr(blank + 1);
    if (sameAsciiText(scheme, "Basic")) {
        req.authScheme = scheme;
        // Undecodable credentials count as none.
        if (auto plain = base64Decode(rest)) {
            // Only the first colon splits: "user:pa:ss" gives the password "pa:ss". Without a
            // colon everything is the user name.
            auto colon = plain->find(':');
            req.authUser = plain->substr(0, colon);
            req.authPassword = colon == std::string::npos ? std::string() : plain->substr(colon + 1);
        }
    } else if (sameAsciiText(scheme, "Negotiate") || sameAsciiText(scheme, "NTLM")) {
        req.authScheme = scheme;
        // Kept on the connection for applyLoginState, which may need it when a later request names
        // no scheme.
        x.state.lastScheme = scheme;
        auto token = base64Decode(rest);
        // The outcome of either branch lies in the connection's login state, which applyLoginState
        // reads before the handler runs. A missing or undecodable token counts as a failed login.
        if (token && !token->empty())
            x.server.sspiStep(x.connection, *token);
        else
            x.connection.failLogin(true);
    } else {
        serverLog(ServerLogLevel::Fine, "Unsupported authorization scheme.");
        return answerAndClose(x, 400);
    }
    return Step::goOn;
}

Step prepareResponse(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    TIdHTTPResponseInfo& resp = x.response;
    TIdCustomHTTPServer& s = x.server;
    resp.setHeadOnly(req.method == "HEAD");
    // HTTP/1.1 stays open unless the client says close, HTTP/1.0 closes unless it says keep-alive,
    // and any other version closes.
    bool persist = false;
    if (s.keepAlive && !x.closeAfterBody) {
        if (sameAsciiText(req.protocolVersion, "HTTP/1.1"))
            persist = !holdsToken(req.connection, "close");
        else if (sameAsciiText(req.protocolVersion, "HTTP/1.0"))
            persist = holdsToken(req.connection, "keep-alive");
    }
    resp.setCloseConnection(!persist);
    s.findSession(req, resp);
    if (!trimmed(s.serverSoftware).empty()) resp.server = s.serverSoftware;
    resp.date = toSeconds(nowUtcUnixMillis());
    return Step::goOn;
}

Step serveRequest(RequestExchange& x) {
    TIdHTTPResponseInfo& resp = x.response;
    // Runs ahead of the handler, so the user and the authentication header are in place before
    // anything is sent.
    bool serve = applyLoginState(x);
    try {
        if (serve) x.server.onCommandGet(x.connection, x.request, resp);
        // The handler may have sent the header itself; a second one would land in the body.
        if (!resp.headerWritten) resp.sendHeader();
        if (!resp.bodyText.empty() || resp.bodyStream() || resp.hasBodyFile()) resp.sendContent();
    } catch (const EIdSocketError&) {
        // Connection failures go up unchanged, as no error page could reach the client.
        throw;
    } catch (const EIdConnClosedGracefully&) {
        throw;
    } catch (const std::exception& e) {
        // Once the header is out, an error page would be read as part of the body, so the
        // exception goes on to the caller.
        if (resp.headerWritten) throw;
        // The message is escaped because it is placed in an HTML page.
        resp.sendInternalError(TIdHTTPResponseInfo::reasonPhrase(500), htmlEscape(e.what()), false);
    }
    return Step::goOn;
}

bool closesAfterReply(RequestExchange& x) {
    TIdHTTPRequestInfo& req = x.request;
    if (x.response.closeAfterReply) return true;
    if (req.bodyBytesLeft() == 0) return false;
    // A negative count means the length is unknown. In that case, or with too much left, closing
    // is preferred to reading it all.
    if (req.bodyBytesLeft() < 0 || req.bodyBytesLeft() > kMaxDrainBytes) return true;
    char buf[16384];
    // The rest of the body is read and dropped; otherwise the next request line would be read from
    // the middle of it.
    while (req.readBody(buf, sizeof buf) > 0) {
    }
    return false;
}

}  // namespace mosaro
