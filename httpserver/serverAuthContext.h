#pragma once
// The server side of one Windows-login handshake (NTLM, or Negotiate with
// Kerberos or NTLM inside): the core feeds it each client token in turn.
// The login issue plugs the real context in through the factory; tests use
// a double.
#include <functional>
#include <memory>
#include <string>

#include "exceptions.h"

namespace mosaro {

// A failed accept step. logonFailed: the credentials were wrong (bad
// password, unknown user), as opposed to a failure of the machinery.
class SSPIException : public Exception {
public:
    SSPIException(const std::string& message, bool logonFailed) : Exception(message), logonFailed_(logonFailed) {}
    bool logonFailed() const { return logonFailed_; }
    const char* className() const noexcept override { return "SSPIException"; }

private:
    bool logonFailed_;
};

class IServerAuthContext {
public:
    virtual ~IServerAuthContext() = default;
    // One accept step. Returns true while another round trip is needed;
    // reply receives the token to send back (possibly empty). Raises
    // SSPIException on failure.
    virtual bool updateAndReply(const std::string& token, std::string& reply) = 0;
    // The proven user ("DOMAIN\user" or "user@REALM"); only once complete.
    virtual std::string userName() = 0;
};

// Makes a fresh context (with fresh inbound credentials) for one
// connection; peerIp tags its log lines.
using ServerAuthContextFactory = std::function<std::unique_ptr<IServerAuthContext>(const std::string& peerIp)>;

}  // namespace mosaro
