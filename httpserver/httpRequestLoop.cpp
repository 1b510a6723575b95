// The request loop of one connection and the Windows-login step.
#include <cerrno>
#include <chrono>
#include <ctime>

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
    std::size_t start = 0;
    for (;;) {
        auto comma = value.find(',', start);
        std::string_view piece = value.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (sameAsciiText(trimmed(piece), token)) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

// The part of the log line that describes a login token: never its bytes.
std::string describeToken(const std::string& token) {
    if (token.size() >= 12 && token.compare(0, 8, std::string("NTLMSSP\0", 8)) == 0)
        return jqFormat("NTLM message type %d, %d bytes", int(std::uint8_t(token[8])), int(token.size()));
    return jqFormat("token of %d bytes", int(token.size()));
}

// A short answer on a connection that then closes (400, 413, 501...).
void answerAndClose(TIdTCPServerConnection& c, const std::string& serverSoftware, int code) {
    TIdHTTPResponseInfo r(&c);
    r.setResponseCode(code);
    r.setCloseConnection(true);
    r.contentType = "text/html";
    if (!trimmed(serverSoftware).empty()) r.server = serverSoftware;
    r.date = toSeconds(nowUtcUnixMillis());
    try {
        r.sendContent();
        c.lingeringClose(1000);
    } catch (const Exception&) {
    }
}

enum class BodyResult { Read, TooLarge, Refused };

// Reads a body of the core into text: by Content-Length, chunked, or for a
// POST without either up to the end of input. Everything under the cap.
BodyResult readBody(TIdTCPServerConnection& c, TIdHTTPRequestInfo& req, bool chunked, bool& closeAfter,
                    std::string& body) {
    if (chunked) {
        for (;;) {
            std::string line = c.readLine(kBodyTimeoutMs);
            std::string_view sizeText = trimmed(std::string_view(line).substr(0, line.find(';')));
            std::int64_t size = 0;
            if (sizeText.empty() || sizeText.size() > 15) return BodyResult::Refused;
            for (char ch : sizeText) {
                int d = (ch >= '0' && ch <= '9') ? ch - '0'
                        : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                        : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                   : -1;
                if (d < 0) return BodyResult::Refused;
                size = size * 16 + d;
            }
            if (size == 0) {
                for (std::size_t trailers = 0; !c.readLine(kBodyTimeoutMs).empty(); ++trailers)
                    if (trailers >= kMaxHeaderLines) return BodyResult::Refused;
                return BodyResult::Read;
            }
            if (std::int64_t(body.size()) + size > kMaxRequestBodyBytes) return BodyResult::TooLarge;
            body += c.readBytes(std::size_t(size), kBodyTimeoutMs);
            if (!c.readLine(kBodyTimeoutMs).empty()) return BodyResult::Refused;
        }
    }
    if (req.contentLength > 0) {
        if (req.contentLength > kMaxRequestBodyBytes) return BodyResult::TooLarge;
        body = c.readBytes(std::size_t(req.contentLength), kBodyTimeoutMs);
        return BodyResult::Read;
    }
    if (req.method == "POST" && !req.headerLines().has("Content-Length")) {
        // Everything until the client closes; the connection ends after it.
        closeAfter = true;
        char buf[16384];
        for (;;) {
            std::size_t n = c.readSome(buf, sizeof buf, kBodyTimeoutMs);
            if (n == 0) break;
            if (std::int64_t(body.size() + n) > kMaxRequestBodyBytes) return BodyResult::TooLarge;
            body.append(buf, n);
        }
    }
    return BodyResult::Read;
}

// The path of a request target, and its host when written in absolute form.
struct Target {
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
    auto q = target.find('?');
    t.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
    return t;
}

bool holdsControl(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

bool TIdCustomHTTPServer::startsHandshake(const std::string& token) {
    return token.size() <= 8 || token[8] == 1;
}

void TIdCustomHTTPServer::resetSSPI(TIdTCPServerConnection& c) {
    c.sspiContext.reset();
    if (!authContextFactory) throw SSPIException("Windows login is not available", false);
    c.sspiContext = authContextFactory(c.peerIp());
    if (!c.sspiContext) throw SSPIException("Windows login is not available", false);
}

void TIdCustomHTTPServer::sspiStep(TIdTCPServerConnection& c, const std::string& token) {
    bool fresh = startsHandshake(token);
    if (c.replyToken == "XXX" && !c.sspiContext && !fresh) return;
    std::string reply;
    bool more = false;
    try {
        if (!c.sspiContext || fresh) resetSSPI(c);
        serverLog(ServerLogLevel::Finest, jqFormat("%s IN <<<<<<<<<<<\r\n%s", c.peerIp(), describeToken(token)));
        more = c.sspiContext->updateAndReply(token, reply);
    } catch (const SSPIException& e) {
        c.replyToken = "XXX";
        c.windowsUserName.clear();
        c.sspiContext.reset();
        if (e.logonFailed()) {
            serverLog(ServerLogLevel::Status, jqFormat("NTLM Login failed (%s)", c.peerIp()));
        } else {
            serverLog(ServerLogLevel::Warning, "Error running SSPI");
            serverLogException(ServerLogLevel::Warning, e);
        }
        return;
    } catch (const std::exception& e) {
        c.replyToken = "XXX";
        c.windowsUserName.clear();
        c.sspiContext.reset();
        serverLog(ServerLogLevel::Warning, "Error running SSPI");
        serverLogException(ServerLogLevel::Warning, e);
        return;
    }
    bool ntlm = token.compare(0, 7, "NTLMSSP") == 0;
    if (more) {
        // The handshake goes on: the reply goes back with a 401.
        serverLog(ServerLogLevel::Finest, ntlm ? jqFormat("%s OUT >>>>>>>>>>>\r\n%s", c.peerIp(), describeToken(reply))
                                               : jqFormat("%s OUT (not 3-way) >>>>>>>>>>>\r\n%s", c.peerIp(),
                                                          describeToken(reply)));
        c.replyToken = reply.empty() ? std::string("XXX") : reply;
        c.windowsUserName.clear();
        if (reply.empty()) c.sspiContext.reset();
        return;
    }
    try {
        c.windowsUserName = c.sspiContext->userName();
        // A final token (mutual authentication) goes out once with the page.
        c.replyToken = reply;
    } catch (const std::exception& e) {
        c.replyToken = "XXX";
        c.windowsUserName.clear();
        c.sspiContext.reset();
        serverLog(ServerLogLevel::Warning, "Error gathering windows credentials");
        serverLogException(ServerLogLevel::Warning, e);
    }
}

void TIdCustomHTTPServer::handleConnection(TIdTCPServerConnection& c) {
    bool closeConnection = !keepAlive;
    bool first = true;
    std::string lastScheme;
    try {
        do {
            // 1. The request line (blank lines before it are skipped).
            std::string line;
            try {
                // Blank lines before a request are tolerated, a few of them.
                for (int blank = 0; (line = c.readLine(first ? kHeaderTimeoutMs : kIdleTimeoutMs)).empty(); ++blank)
                    if (blank >= 8) {
                        answerAndClose(c, serverSoftware, 400);
                        return;
                    }
            } catch (const EIdSocketError& e) {
                if (e.errorCode() == EMSGSIZE) answerAndClose(c, serverSoftware, 400);
                return;
            } catch (const EIdConnClosedGracefully&) {
                return;
            }
            first = false;
            auto lastBlank = line.rfind(' ');
            if (lastBlank == std::string::npos) {
                serverLog(ServerLogLevel::Fine, "Error in parsing command.");
                answerAndClose(c, serverSoftware, 400);
                return;
            }
            TIdHTTPRequestInfo req(&c);
            req.requestLine = line;
            req.peerIP = c.peerIp();
            req.peerPort = c.peerPort();
            req.protocolVersion = line.substr(lastBlank + 1);
            std::string_view head = std::string_view(line).substr(0, lastBlank);
            auto firstBlank = head.find(' ');
            req.method = asciiUpperCase(head.substr(0, firstBlank));
            std::string target =
                firstBlank == std::string_view::npos ? std::string() : std::string(trimmed(head.substr(firstBlank + 1)));

            // 2. Only GET, POST and HEAD are served.
            if ((req.method != "GET" && req.method != "POST" && req.method != "HEAD") || !onCommandGet) {
                answerAndClose(c, serverSoftware, 501);
                return;
            }

            // 3. Header lines, all within the header time-out and size.
            try {
                auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeaderTimeoutMs);
                std::size_t headerBytes = 0;
                for (;;) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) return;
                    std::string h = c.readLine(int(left.count()));
                    if (h.empty()) break;
                    headerBytes += h.size();
                    if (req.headerLines().size() >= kMaxHeaderLines || headerBytes > kMaxHeaderBytes) {
                        answerAndClose(c, serverSoftware, 400);
                        return;
                    }
                    req.headerLines().addLine(h);
                }
            } catch (const EIdSocketError& e) {
                if (e.errorCode() == EMSGSIZE) answerAndClose(c, serverSoftware, 400);
                return;
            }
            req.processHeaders();

            // 4. The document path, decoded; NULs and control bytes refused.
            Target t = splitTarget(target);
            if (target == "*") {
                req.documentPath = "*";
            } else {
                if (holdsEncodedNul(t.path)) {
                    answerAndClose(c, serverSoftware, 400);
                    return;
                }
                req.documentPath = decodeToUtf8(t.path);
                if (holdsControl(req.documentPath)) {
                    answerAndClose(c, serverSoftware, 400);
                    return;
                }
                if (!t.host.empty() && req.host.empty()) req.host = t.host;
            }

            // 5. The body.
            bool chunked = holdsToken(req.headerLines().value("Transfer-Encoding"), "chunked");
            bool expectContinue = sameAsciiText(trimmed(req.headerLines().value("Expect")), "100-continue");
            bool closeAfterBody = false;
            if (req.method == "POST" && onCreatePostStream) req.postBodyStream = onCreatePostStream(c, req);
            if (req.postBodyStream) {
                if (chunked) {
                    answerAndClose(c, serverSoftware, 411);
                    return;
                }
                req.setBodyBytesLeft(req.contentLength > 0 ? req.contentLength
                                     : req.headerLines().has("Content-Length") ? 0
                                                                               : -1);
                if (expectContinue && req.bodyBytesLeft() != 0) c.write("HTTP/1.1 100 Continue\r\n\r\n");
            } else {
                if (req.contentLength > kMaxRequestBodyBytes) {
                    answerAndClose(c, serverSoftware, 413);
                    return;
                }
                if (expectContinue && (chunked || req.contentLength > 0)) c.write("HTTP/1.1 100 Continue\r\n\r\n");
                std::string body;
                BodyResult r = readBody(c, req, chunked, closeAfterBody, body);
                if (r != BodyResult::Read) {
                    answerAndClose(c, serverSoftware, r == BodyResult::TooLarge ? 413 : 400);
                    return;
                }
                req.formText = body;
                req.paramText = std::move(body);
            }

            // 6-8. Query, parameters, cookies.
            req.queryText = t.query;
            if (!req.queryText.empty())
                req.paramText = req.paramText.empty() ? req.queryText : req.paramText + "&" + req.queryText;
            if (parseParams) {
                if (asciiLowerCase(req.contentType).find("application/x-www-form-urlencoded") != std::string::npos)
                    req.decodeParams(req.paramText);
                else
                    req.decodeParams(req.queryText);
            }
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

            // 9. Credentials.
            std::string authorization = req.headerLines().value("Authorization");
            req.hasAuthorization = !authorization.empty();
            if (req.hasAuthorization) {
                std::string_view a = trimmed(authorization);
                auto blank = a.find(' ');
                std::string scheme(trimmed(a.substr(0, blank)));
                std::string_view rest = blank == std::string_view::npos ? std::string_view() : a.substr(blank + 1);
                if (sameAsciiText(scheme, "Basic")) {
                    req.authScheme = scheme;
                    // Undecodable credentials count as none.
                    if (auto plain = base64Decode(rest)) {
                        auto colon = plain->find(':');
                        req.authUser = plain->substr(0, colon);
                        req.authPassword = colon == std::string::npos ? std::string() : plain->substr(colon + 1);
                    }
                } else if (sameAsciiText(scheme, "Negotiate") || sameAsciiText(scheme, "NTLM")) {
                    req.authScheme = scheme;
                    lastScheme = scheme;
                    auto token = base64Decode(rest);
                    if (token && !token->empty()) {
                        sspiStep(c, *token);
                    } else {
                        c.replyToken = "XXX";
                        c.sspiContext.reset();
                    }
                } else {
                    serverLog(ServerLogLevel::Fine, "Unsupported authorization scheme.");
                    answerAndClose(c, serverSoftware, 400);
                    return;
                }
            }

            // 10-12. The response.
            TIdHTTPResponseInfo resp(&c);
            resp.setHeadOnly(req.method == "HEAD");
            bool persist = false;
            if (keepAlive && !closeAfterBody) {
                if (sameAsciiText(req.protocolVersion, "HTTP/1.1"))
                    persist = !holdsToken(req.connection, "close");
                else if (sameAsciiText(req.protocolVersion, "HTTP/1.0"))
                    persist = holdsToken(req.connection, "keep-alive");
            }
            resp.setCloseConnection(!persist);
            findSession(req, resp);
            if (!trimmed(serverSoftware).empty()) resp.server = serverSoftware;
            resp.date = toSeconds(nowUtcUnixMillis());

            // 13. The login state decides whether the handler runs.
            bool serve = true;
            if (c.replyToken.empty()) {
                if (!sameAsciiText(req.authScheme, "Basic")) {
                    req.authUser = c.windowsUserName;
                    req.authPassword = "***SSPI";
                }
            } else if (c.replyToken == "XXX") {
                resp.setCloseConnection(true);
            } else {
                std::string scheme = req.authScheme.empty() ? lastScheme : req.authScheme;
                resp.customHeaders.add("WWW-Authenticate", scheme + " " + base64Encode(c.replyToken));
                if (!c.windowsUserName.empty()) {
                    req.authUser = c.windowsUserName;
                    req.authPassword = "***SSPI";
                    c.replyToken.clear();  // the final token goes out once
                } else {
                    resp.setResponseCode(401);
                    resp.statusText = "Access Denied";
                    resp.bodyText = "Access Denied\r\n";
                    serve = false;
                }
            }
            try {
                if (serve) onCommandGet(c, req, resp);
                // 14. Whatever the handler left unsent.
                if (!resp.headerWritten) resp.sendHeader();
                if (!resp.bodyText.empty() || resp.bodyStream() || resp.hasBodyFile()) resp.sendContent();
            } catch (const EIdSocketError&) {
                throw;
            } catch (const EIdConnClosedGracefully&) {
                throw;
            } catch (const std::exception& e) {
                if (resp.headerWritten) throw;
                std::string message = e.what();
                resp.setResponseCode(500);
                resp.customHeaders.clear();
                resp.location.clear();
                resp.cookieList.clear();
                resp.contentType = "text/html";
                resp.releaseBodyStream();
                resp.contentLength = -1;
                resp.bodyText = htmlEscape(message);
                resp.sendContent();
            }

            // 15. Keep the connection only when no body is left unread.
            closeConnection = resp.closeAfterReply;
            if (!closeConnection && req.bodyBytesLeft() != 0) {
                if (req.bodyBytesLeft() < 0 || req.bodyBytesLeft() > kMaxDrainBytes) {
                    closeConnection = true;
                } else {
                    char buf[16384];
                    while (req.readBody(buf, sizeof buf) > 0) {
                    }
                }
            }
        } while (!closeConnection && !stopping_);
    } catch (const EIdConnClosedGracefully&) {
    } catch (const EIdSocketError& e) {
        if (!e.isPeerDisconnect() && e.errorCode() != ETIMEDOUT && e.errorCode() != ENOTCONN)
            serverLogException(ServerLogLevel::Fine, e);
    }
}

}  // namespace mosaro
