// The request loop of one connection and the Windows-login step.
#include <cerrno>

#include "httpServer.h"
#include "requestSteps.h"
#include "serverLog.h"

namespace mosaro {

namespace {

// The part of the log line that describes a login token: never its bytes.
std::string describeToken(const std::string& token) {
    // The signature includes a zero byte, so the string is built with an explicit length; without
    // it, it would end before that byte. The message type follows at offset 8, and the minimum of
    // 12 bytes ensures it is there.
    if (token.size() >= 12 && token.compare(0, 8, std::string("NTLMSSP\0", 8)) == 0)
        return jqFormat("NTLM message type %d, %d bytes", int(std::uint8_t(token[8])), int(token.size()));
    return jqFormat("token of %d bytes", int(token.size()));
}

}  // namespace

// The length test comes first, as token[8] exists only from nine bytes on; anything shorter counts
// as a new start.
bool TIdCustomHTTPServer::startsHandshake(const std::string& token) { return token.size() <= 8 || token[8] == 1; }

// On return the context is never null, which sspiStep relies on. The old one is dropped first, so
// a failure here leaves none behind.
void TIdCustomHTTPServer::resetSSPI(TIdTCPServerConnection& c) {
    c.sspiContext.reset();
    if (!authContextFactory) throw SSPIException("Windows login is not available", false);
    c.sspiContext = authContextFactory(c.peerIp());
    if (!c.sspiContext) throw SSPIException("Windows login is not available", false);
}

// Takes the login one token further and leaves the outcome in the connection: failed, replying
// with a token for the client, or finished with windowsUserName set. Exceptions derived from
// std::exception that the context raises are logged and become failed.
void TIdCustomHTTPServer::sspiStep(TIdTCPServerConnection& c, const std::string& token) {
    bool fresh = startsHandshake(token);
    // After a failure the context is gone, so a token from the middle of a handshake has nothing
    // to continue; only one that starts a handshake gets a new context.
    if (c.loginState == LoginState::failed && !c.sspiContext && !fresh) return;
    std::string reply;
    bool more = false;
    try {
        // A token that starts a handshake replaces a context still in use, so a client may begin
        // again halfway or after a finished login.
        if (!c.sspiContext || fresh) resetSSPI(c);
        serverLog(ServerLogLevel::Finest, jqFormat("%s IN <<<<<<<<<<<\r\n%s", c.peerIp(), describeToken(token)));
        more = c.sspiContext->updateAndReply(token, reply);
    } catch (const SSPIException& e) {
        c.failLogin();
        if (e.logonFailed()) {
            serverLog(ServerLogLevel::Status, jqFormat("NTLM Login failed (%s)", c.peerIp()));
        } else {
            serverLog(ServerLogLevel::Warning, "Error running SSPI");
            serverLogException(ServerLogLevel::Warning, e);
        }
        return;
    } catch (const std::exception& e) {
        c.failLogin();
        serverLog(ServerLogLevel::Warning, "Error running SSPI");
        serverLogException(ServerLogLevel::Warning, e);
        return;
    }
    bool ntlm = token.compare(0, 7, "NTLMSSP") == 0;
    if (more) {
        // The handshake goes on: the reply goes back with a 401.
        serverLog(ServerLogLevel::Finest,
                  ntlm ? jqFormat("%s OUT >>>>>>>>>>>\r\n%s", c.peerIp(), describeToken(reply))
                       : jqFormat("%s OUT (not 3-way) >>>>>>>>>>>\r\n%s", c.peerIp(), describeToken(reply)));
        // The context wants another round but gave nothing to send, so the client could never
        // continue.
        if (reply.empty()) {
            c.failLogin();
            return;
        }
        c.loginState = LoginState::replying;
        c.replyToken = reply;
        // Until the new handshake ends, the name from an earlier login on this connection must not
        // count.
        c.windowsUserName.clear();
        return;
    }
    try {
        c.windowsUserName = c.sspiContext->userName();
        // A final token (mutual authentication) goes out once with the page.
        c.loginState = reply.empty() ? LoginState::idle : LoginState::replying;
        c.replyToken = reply;
    } catch (const std::exception& e) {
        c.failLogin();
        serverLog(ServerLogLevel::Warning, "Error gathering windows credentials");
        serverLogException(ServerLogLevel::Warning, e);
    }
}

// Each round builds a new RequestExchange, while state lives across all requests of the
// connection. The steps run in the order of kRequestSteps, and the first that does not return goOn
// ends the connection's loop too. Socket errors and an orderly close leave the loop as exceptions.
void TIdCustomHTTPServer::handleConnection(TIdTCPServerConnection& c) {
    ConnectionRequests state;
    try {
        for (bool goOn = true; goOn;) {
            RequestExchange x(*this, c, state);
            for (RequestStep step : kRequestSteps)
                if (!(goOn = step(x) == Step::goOn)) break;
            // closesAfterReply is asked only when all steps went through.
            goOn = goOn && !closesAfterReply(x) && !stopping_;
        }
    } catch (const EIdConnClosedGracefully&) {
    } catch (const EIdSocketError& e) {
        // Time-outs are kept out of this log because those marked by setTimedOut or the connection
        // get their own line below.
        if (!e.isPeerDisconnect() && e.errorCode() != ETIMEDOUT && e.errorCode() != ENOTCONN)
            serverLogException(ServerLogLevel::Fine, e);
    }
    if (c.timedOut())
        serverLog(ServerLogLevel::Status, jqFormat("%s: %s timed out, connection closed", c.peerIp(), c.timedOut()));
}

}  // namespace mosaro
