#pragma once
// The server core's Windows-login context on the GSS-API security package:
// one per connection, with its own inbound credentials.
#include <memory>
#include <string>
#include <vector>

#include "serverAuthContext.h"
#include "sspiPackage.h"

namespace mosaro {

class IAccountDirectory;

// What authentication modules ask about the user a connection logged in.
class IWindowsIdentity {
public:
    virtual ~IWindowsIdentity() = default;
    virtual bool isAuthenticated() = 0;
    // The user part of the name ("alice" of "TESTHOST\alice").
    virtual std::string getUserName() = 0;
    // Domain groups, then local groups; writes the domain log lines.
    virtual std::vector<std::string> getGroups() = 0;
};

class TSSPIServerAuthContext : public IServerAuthContext, public IWindowsIdentity {
public:
    // directory/computerName: see TSSPIServerConnectionContext.
    explicit TSSPIServerAuthContext(const std::string& peerIp, IAccountDirectory* directory = nullptr,
                                    const std::string& computerName = "");

    // ESSPIException becomes SSPIException; a refused login is flagged so.
    bool updateAndReply(const std::string& token, std::string& reply) override;
    // "DOMAIN\user".
    std::string userName() override;

    bool isAuthenticated() override { return context_->isAuthenticated(); }
    std::string getUserName() override;
    std::vector<std::string> getGroups() override;

    // Display name, domain, controller, impersonation (access identity).
    TSSPIServerConnectionContext& sspi() { return *context_; }

private:
    std::unique_ptr<TCustomSSPIPackage> package_;
    std::unique_ptr<TSSPIWinNTCredentials> credentials_;
    std::unique_ptr<TSSPIServerConnectionContext> context_;
};

// The factory the server core makes its connections' contexts with.
ServerAuthContextFactory windowsLoginContextFactory(IAccountDirectory* directory = nullptr);

// The identity behind a connection's context, or nullptr.
inline IWindowsIdentity* windowsIdentityOf(IServerAuthContext* context) {
    return dynamic_cast<IWindowsIdentity*>(context);
}

}  // namespace mosaro
