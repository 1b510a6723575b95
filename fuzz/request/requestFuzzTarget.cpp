// Arbitrary bytes as what a client sends on one connection: the request
// loop reads heads, framing, bodies, parameters, cookies and credentials
// from a socket pair until the input ends, answering each request. It ends
// without hanging and without a fault whatever the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "httpServer.h"
#include "serverLog.h"

using namespace mosaro;

namespace {

TIdCustomHTTPServer& server() {
    static TIdCustomHTTPServer* s = [] {
        setServerLogSink([](ServerLogLevel, const std::string&) {});
        auto* s = new TIdCustomHTTPServer();
        s->keepAlive = true;
        s->serverSoftware = "Ardentis/1.1";
        // Every wait ends at once: the input is all there, then it ends.
        s->limits.headerTimeoutMs = 200;
        s->limits.idleTimeoutMs = 200;
        s->limits.bodyTimeoutMs = 200;
        s->limits.sendTimeoutMs = 200;
        s->onCommandGet = [](TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
            rs.contentType = "text/plain";
            rs.bodyText = rq.documentPath + "|" + rq.paramText + "|" + rq.authUser + "|" + rq.host;
            for (const auto& p : rq.paramList) rs.bodyText += "|" + p;
            for (const auto& c : rq.cookieList) rs.customHeaders.add("X-Cookie", std::to_string(c.size()));
        };
        return s;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TIdCustomHTTPServer& s = server();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) abort();
    // Room for every answer, so nothing waits for a reader.
    int room = 4 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    for (size_t at = 0; at < size;) {
        ssize_t n = ::send(pair[1], data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0) abort();
        at += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    {
        TIdTCPServerConnection connection(pair[0], "192.0.2.1", 4000, s.limits);
        s.handleConnection(connection);
    }
    ::close(pair[1]);
    return 0;
}
