/*
 * Runs one connection's Windows login on the security package. The constructor prepares everything
 * the handshake needs; client tokens then go through updateAndReply until it returns false, after
 * which userName can be asked. An ESSPIException raised in any of these leaves as an
 * SSPIException.
 */
#include "sspiServerContext.h"

namespace mosaro {

namespace {

template <typename F>
auto translated(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ESSPIException& e) {
        // Only kSecLogonDenied counts as wrong credentials.
        throw SSPIException(e.what(), e.status() == kSecLogonDenied);
    }
}

}  // namespace

TSSPIServerAuthContext::TSSPIServerAuthContext(const std::string& peerIp, IAccountDirectory* directory,
                                               const std::string& computerName) {
    translated([&] {
        // Each object is built on the one before it, and the members are declared in the same
        // order, so they are destroyed in reverse.
        package_ = TCustomSSPIPackage::CreateNegotiate();
        credentials_ = std::make_unique<TSSPIWinNTCredentials>(*package_);
        credentials_->acquire(TSSPICredentialsUse::Inbound);
        context_ = std::make_unique<TSSPIServerConnectionContext>(*credentials_, peerIp, directory, computerName);
        return 0;
    });
}

bool TSSPIServerAuthContext::updateAndReply(const std::string& token, std::string& reply) {
    return translated([&] { return context_->updateAndReply(token, reply); });
}

std::string TSSPIServerAuthContext::userName() {
    return translated([&] { return context_->authenticatedName(); });
}

std::string TSSPIServerAuthContext::getUserName() { return context_->getUserName(); }

std::vector<std::string> TSSPIServerAuthContext::getGroups() { return context_->getGroups(); }

ServerAuthContextFactory windowsLoginContextFactory(IAccountDirectory* directory) {
    // The directory is not owned here and must stay valid while the factory is in use.
    return [directory](const std::string& peerIp) -> std::unique_ptr<IServerAuthContext> {
        return std::make_unique<TSSPIServerAuthContext>(peerIp, directory);
    };
}

}  // namespace mosaro
