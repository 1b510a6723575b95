/*
 * Puts together a running web server from small handlers, each of which provokes one kind of
 * behaviour and reports what it saw in the response body. Handlers return false for paths they do
 * not take. SecureModule judges the user name and password in a request, while ScriptedContext
 * plays the server side of a token login and yields the name that the module accepts.
 * WebserverTest wires these up before the server starts, and its exchange method runs one request
 * on a fresh connection.
 */
#pragma once
// A web server on 127.0.0.1 (port 0) with small virtual servers, an
// authentication module and a scripted login context, for raw-socket tests.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "loopbackServerFixture.h"
#include "pathRules.h"
#include "rawClient.h"
#include "serverAuthContext.h"
#include "serverLog.h"
#include "webserver.h"
#include "xmlDom.h"

namespace mosaro::test {

// Answers with what the request looked like, one "key=value" a line.
class EchoServer : public tvirtualserver {
public:
    EchoServer() : tvirtualserver("/", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        // Declining here leaves paths starting with /none without an answer from this handler,
        // which gives tests a 404.
        if (path.rfind("/none", 0) == 0) return false;
        std::string params;
        // The brackets make empty parameters and their order visible.
        for (auto& p : rq.paramList) params += "[" + p + "]";
        rs.contentType = "text/plain";
        rs.bodyText = "method=" + rq.method + "\nversion=" + rq.protocolVersion + "\npath=" + path +
                      "\nquery=" + rq.queryText + "\nparamText=" + rq.paramText + "\nparams=" + params +
                      "\nuser=" + rq.authUser + "\npassword=" + rq.authPassword + "\nhost=" + rq.host + "\n";
        return true;
    }
};

// Offers three failures: a header value with a line break in it, a socket error with a chosen
// code, and an ordinary exception whose message contains markup.
class ThrowServer : public tvirtualserver {
public:
    ThrowServer() : tvirtualserver("/throw", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        if (!pathIsMine(path)) return false;
        if (path == "/throw/header") {
            rs.customHeaders.add("X-Bad", "a\r\nSet-Cookie: evil=1");
            return true;
        }
        // The prefix is 14 characters long, so "/throw/socket/104" raises code 104. Text that is
        // not a number makes std::stoi throw instead.
        if (path.rfind("/throw/socket/", 0) == 0) throw EIdSocketError(std::stoi(path.substr(14)), "raised");
        throw Exception("<script>alert(1)</script>");
    }
};

// Counts the root element's children of an XML body.
class XmlServer : public tvirtualserver {
public:
    XmlServer() : tvirtualserver("/xml", true) {}
    bool serveWithDom(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
                      const std::string& path, TElement* root) override {
        if (!pathIsMine(path)) return false;
        // A null root means that no document was passed and gives "none"; an element without
        // children gives its name and ":0".
        rs.bodyText = root ? root->name + ":" + std::to_string(root->children.size()) : "none";
        return true;
    }
};

// Wants the body of POSTs to /upload; reads it only for /upload/read.
class UploadServer : public tvirtualserver {
public:
    UploadServer() : tvirtualserver("/upload", false) {}
    bool wantsPostStream(TIdTCPServerConnection&, TIdHTTPRequestInfo&, const std::string& path,
                         TIdCustomHTTPServer&) override {
        return pathIsMine(path);
    }
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        if (!pathIsMine(path)) return false;
        std::string body;
        if (path == "/upload/read") {
            char buf[4096];
            // readBody returns 0 at the end of the body. For other paths nothing is read, and the
            // bytes are left for the server to deal with.
            for (std::size_t n; (n = rq.readBody(buf, sizeof buf)) > 0;) body.append(buf, n);
        }
        rs.bodyText = "got " + std::to_string(body.size()) + " stream=" + (rq.postBodyStream ? "1" : "0");
        return true;
    }
};

class FileServer : public tvirtualserver {
public:
    explicit FileServer(std::string file) : tvirtualserver("/file", true), file_(std::move(file)) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer& core,
               const std::string& path) override {
        if (!pathIsMine(path)) return false;
        // The type is emptied first so that serveFile does not start from one set earlier.
        rs.contentType.clear();
        core.serveFile(rs, file_);
        return true;
    }

private:
    std::string file_;
};

// /big: a body of the size in the query.
class BigServer : public tvirtualserver {
public:
    BigServer() : tvirtualserver("/big", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        if (!pathIsMine(path)) return false;
        // "/big?5000" gives 5000 bytes and an empty query gives one; a query that is not a number
        // makes std::stoul throw.
        rs.bodyText.assign(std::stoul(rq.queryText.empty() ? "1" : rq.queryText), 'b');
        return true;
    }
};

// Guards /secure and /upload/guarded: Windows user alice or Basic alice:pw is accepted.
class SecureModule : public TAuthModule {
public:
    int authenticate(TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo&, TAuthOptions& options,
                     IServerAuthContext*) override {
        // Other paths are passed over with authNotMine, which is distinct from a refusal.
        if (!pathHasPrefix(rq.documentPath, "/secure") && !pathHasPrefix(rq.documentPath, "/upload/guarded"))
            return authNotMine;
        // The first name is what ScriptedContext reports after a completed login; the plain name
        // also needs the password.
        if (rq.authUser == "DOM\\alice" || (rq.authUser == "alice" && rq.authPassword == "pw")) return authAccepted;
        // The options are filled in only on refusal, naming the schemes the client may try.
        options.negotiate = true;
        options.basic = true;
        return authRefused;
    }
};

class SecureServer : public tvirtualserver {
public:
    SecureServer() : tvirtualserver("/secure", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        if (!pathIsMine(path)) return false;
        // Credentials and session are echoed so a test can see what reaches a handler after
        // authentication; a null session shows as none.
        rs.bodyText = "hello " + rq.authUser + " " + rq.authPassword +
                      " session=" + (rq.httpSession ? rq.httpSession->content("AuthedAt") : std::string("none"));
        return true;
    }
};

// NTLM: type 1 -> challenge; type 3 with "good" -> DOM\alice, anything else
// -> logon failure. Non-NTLM tokens: "leg1" -> more, "leg2" -> complete with
// final token "fin".
class ScriptedContext : public IServerAuthContext {
public:
    // True means another leg is expected and false that the login is complete; reply holds the
    // token to send, and is empty when there is none. Failures throw, with the flag true for a
    // refused logon and false for an unintelligible token.
    bool updateAndReply(const std::string& token, std::string& reply) override {
        // The length of 8 is needed because the signature ends in a NUL, which a plain literal
        // conversion would drop. The byte after it is the message type.
        if (token.rfind(std::string("NTLMSSP\0", 8), 0) == 0) {
            if (token[8] == 1) {
                // 21 is 8 bytes of signature, 4 of type and 9 of "challenge"; the embedded NULs
                // rule out an implicit length.
                reply = std::string("NTLMSSP\0\x02\0\0\0challenge", 21);
                return true;
            }
            if (token.find("good") != std::string::npos) {
                reply.clear();
                complete_ = true;
                return false;
            }
            throw SSPIException("The logon attempt failed", true);
        }
        if (token == "spnego-leg1") {
            reply = "mid";
            return true;
        }
        if (token == "spnego-leg2") {
            reply = "fin";
            complete_ = true;
            return false;
        }
        throw SSPIException("garbage", false);
    }
    std::string userName() override {
        // The name exists only once a final leg has set complete_.
        if (!complete_) throw Exception("incomplete");
        return "DOM\\alice";
    }

private:
    bool complete_ = false;
};

// The type byte and three zeros form a little-endian 32-bit number, so tail starts at offset 12.
// ntlmToken(3, "good") is a token that ScriptedContext accepts.
inline std::string ntlmToken(int type, const std::string& tail = "") {
    return std::string("NTLMSSP\0", 8) + char(type) + std::string("\0\0\0", 3) + tail;
}

class WebserverTest : public LoopbackServerTest {
protected:
    void SetUp() override {
        createServer();
        // Each call creates a new context, so a completed login does not carry over to another
        // one.
        web->core().authContextFactory = [](const std::string&) { return std::make_unique<ScriptedContext>(); };
        web->addAuthModule(std::make_unique<SecureModule>());
        // Servers of a derived fixture are registered ahead of those below, and before the start.
        addServers();
        web->addVirtualServer(std::make_unique<ThrowServer>());
        web->addVirtualServer(std::make_unique<XmlServer>());
        web->addVirtualServer(std::make_unique<UploadServer>());
        web->addVirtualServer(std::make_unique<BigServer>());
        web->addVirtualServer(std::make_unique<SecureServer>());
        web->addVirtualServer(std::make_unique<EchoServer>());
        // Starting comes last, and port is valid only from here on, because the system picks it
        // when the server binds.
        startServer();
    }
    // The server goes first and the log sink after it; the sink holds a pointer to this fixture
    // and must not outlive it.
    void TearDown() override { destroyServer(); }
    virtual void addServers() {}

    // The connection closes on return, so a test of keep-alive or pipelining needs its own
    // RawClient. head must be true for a HEAD request.
    RawResponse exchange(const std::string& request, bool head = false) {
        RawClient c(port);
        c.send(request);
        return c.read(head);
    }
};

}  // namespace mosaro::test
