// The settings model's part in outgoing HTTP: which proxy a client uses and
// which proxy login it presents.
#include <memory>

#include "httpWrapper.h"
#include "vrxSettings.h"

namespace mosaro {

namespace {

// The configured proxy and its login, for one client.
class TSettingsProxy : public IProxySettings, public IProxyPasswordManager {
public:
    explicit TSettingsProxy(TVRXSettings& settings) : settings_(settings) {}
    void configureProxy(const std::string& url, THttpWrapper& client) override { settings_.applyProxy(url, client); }
    std::string describeProxy(const std::string& url) override { return settings_.describeProxy(url); }
    void applyCredentials(THttpWrapper& client) override { settings_.applyProxyCredentials(client); }
    bool retryAfterProxyAuth(THttpWrapper& client) override { return settings_.askProxyCredentials(client); }

private:
    TVRXSettings& settings_;
};

enum { ptNone = 0, ptBrowser = 1, ptCustom = 2 };

}  // namespace

std::unique_ptr<THttpWrapper> TVRXSettings::createHttpWrapper() {
    auto own = std::make_shared<TSettingsProxy>(*this);
    IProxySettings* source = nullptr;
    switch (getProxyType()) {
        case ptNone:
            source = &getNoProxySettings();
            break;
        case ptBrowser:
            source = &TWinInetProxyOptions::getInstance();
            break;
        case ptCustom:
            source = own.get();
            break;
        default:
            throw Exception("Invalid proxy type");
    }
    auto client = std::make_unique<THttpWrapper>(source, own.get(), 30000, 30000, getThrottleBitsPerSec());
    client->providerOwner = own;
    // The logged-on user's credentials go only to the hosts the
    // administrator named: the remote-login site and the default live link.
    for (const std::string& url : {getProxyAuthUrl(), getDefaultLiveLinkUrl()})
        if (std::string host = urlHostName(url); !host.empty()) client->defaultCredentialHosts.push_back(host);
    return client;
}

void TVRXSettings::applyProxy(const std::string&, THttpWrapper& client) {
    TIdProxyConnectionInfo& proxy = client.proxyParams();
    proxy.setProxyServer(getProxyServer());
    proxy.setProxyPort(getProxyPort());
    proxy.proxyPassword = getProxyPassword();
    proxy.proxyUsername = proxyUserName();
}

void TVRXSettings::applyProxyCredentials(THttpWrapper& client) {
    client.proxyParams().proxyUsername = getProxyUsername();
    client.proxyParams().proxyPassword = getProxyPassword();
}

}  // namespace mosaro
