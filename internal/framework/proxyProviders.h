#pragma once
// Who tells an HTTP client which proxy to use for a URL, and which proxy
// login to present. Providers are referenced by clients, never owned.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mosaro {

class THttpWrapper;

class IProxySettings {
public:
    // Sets or clears the client's proxy for url; called before every request.
    virtual void configureProxy(const std::string& url, THttpWrapper& client) = 0;
    // Names the proxy used for url, for status displays.
    virtual std::string describeProxy(const std::string& url) = 0;

protected:
    ~IProxySettings() = default;
};

class IProxyPasswordManager {
public:
    // Puts the proxy user name and password on the client; before every attempt.
    virtual void applyCredentials(THttpWrapper& client) = 0;
    // After a 407: true when new credentials were set and the request is to be repeated.
    virtual bool retryAfterProxyAuth(THttpWrapper& client) = 0;

protected:
    ~IProxyPasswordManager() = default;
};

class TNoProxySettings : public IProxySettings {
public:
    void configureProxy(const std::string& url, THttpWrapper& client) override;
    std::string describeProxy(const std::string& url) override;
};

class TNoProxyPassword : public IProxyPasswordManager {
public:
    void applyCredentials(THttpWrapper& client) override;
    bool retryAfterProxyAuth(THttpWrapper& client) override;
};

TNoProxySettings& getNoProxySettings();
TNoProxyPassword& getNoProxyPassword();

// The proxy variables of a process environment.
struct TProxyEnvironment {
    std::string httpProxy, httpsProxy, ftpProxy, allProxy, noProxy;
    // http_proxy (lower case only, as is customary), https_proxy, ftp_proxy,
    // all_proxy and no_proxy, each also in upper case.
    static TProxyEnvironment fromProcess();
};

// The desktop's proxy setting, which here is the proxy environment.
class TWinInetProxyOptions : public IProxySettings {
public:
    // The process-wide instance, refreshed from the environment on every call.
    static TWinInetProxyOptions& getInstance();

    void refresh();
    void assign(const TProxyEnvironment& env);
    // Host and port for url, or none for a direct connection.
    std::optional<std::pair<std::string, int>> proxyFor(const std::string& url);

    void configureProxy(const std::string& url, THttpWrapper& client) override;
    std::string describeProxy(const std::string& url) override;

private:
    std::optional<std::pair<std::string, int>> proxyForLocked(const std::string& url) const;

    std::mutex lock_;  // guards the proxy settings below
    std::vector<std::string> bypassList_;
    std::map<std::string, std::string> protocolProxies_;
    bool proxyEnabled_ = false;
    std::string singleProxy_;
};

}  // namespace mosaro
