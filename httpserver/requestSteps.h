#pragma once
// The steps of one request on a connection, in the order the request loop
// runs them. A step either lets the loop go on or ends the connection: with
// an answer already sent, or with nothing left to answer (time-out, input
// closed).
#include <chrono>
#include <string>

#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "requestFraming.h"

namespace mosaro {

class TIdCustomHTTPServer;
class TIdTCPServerConnection;

enum class Step { goOn, answered };

// What lives as long as the connection, across its requests.
struct ConnectionRequests {
    bool first = true;
    std::string lastScheme;  // of the last Negotiate or NTLM header
};

// What the steps of one request share.
struct RequestExchange {
    RequestExchange(TIdCustomHTTPServer& server, TIdTCPServerConnection& connection, ConnectionRequests& state);

    TIdCustomHTTPServer& server;
    TIdTCPServerConnection& connection;
    ConnectionRequests& state;
    TIdHTTPRequestInfo request;
    TIdHTTPResponseInfo response;
    std::string target;  // as written in the request line
    std::string query;
    bool closeAfterBody = false;  // a body read to the end of input
    // The request line and the header lines together end by this time.
    std::chrono::steady_clock::time_point headDeadline;
    BodyFraming framing;
};

using RequestStep = Step (*)(RequestExchange&);

// Blank lines before it are skipped, a few of them.
Step readRequestLine(RequestExchange& x);
// Only GET, POST and HEAD are served.
Step checkMethod(RequestExchange& x);
// All header lines within the head's deadline and size; the body's framing
// checked strictly.
Step readHeaderLines(RequestExchange& x);
// The document path, decoded; NULs and control bytes refused.
Step decodeTarget(RequestExchange& x);
// Into text, or left to the handler's stream for an upload.
Step readRequestBody(RequestExchange& x);
// Query, parameters and cookies.
Step collectParameters(RequestExchange& x);
// Basic credentials, or one step of the Windows login.
Step readCredentials(RequestExchange& x);
// Keep-alive, session, Server and Date.
Step prepareResponse(RequestExchange& x);
// The handler, when the login state lets it run, then whatever it left
// unsent; a failure before the header went out becomes a 500.
Step serveRequest(RequestExchange& x);

inline constexpr RequestStep kRequestSteps[] = {
    readRequestLine,   checkMethod,     readHeaderLines, decodeTarget, readRequestBody,
    collectParameters, readCredentials, prepareResponse, serveRequest,
};

// After the reply: whether the connection ends. A small unread body is read
// away so the connection can be kept.
bool closesAfterReply(RequestExchange& x);

}  // namespace mosaro
