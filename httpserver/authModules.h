#pragma once
// The authentication modules: Basic for one path prefix against a user
// store, and Windows integrated login for a list of prefixes, optionally
// restricted to groups. Prefixes compare as written, without segment
// boundaries ("/_1.2/status" also guards "/_1.2/status.xml").
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "authModule.h"
#include "httpRequestInfo.h"
#include "timeUtils.h"

namespace mosaro {

class TUserAuth;

inline constexpr std::int64_t kAuthedAtMaxAgeMs = 300000;

class TBaseAuthModule : public TAuthModule {
public:
    // The store is referenced, not owned.
    TBaseAuthModule(std::string prefix, TUserAuth& store, std::string realm);
    int authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TAuthOptions& options,
                     IServerAuthContext* context) override;

private:
    std::string prefix_;
    std::string realm_;
    TUserAuth& store_;
};

class TJustNeedUserNameAuth : public TAuthModule {
public:
    using Clock = std::function<LocalUnixMillis()>;
    TJustNeedUserNameAuth(std::vector<std::string> prefixes, std::string realm, Clock clock = nullptr);
    int authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TAuthOptions& options,
                     IServerAuthContext* context) override;
    const std::string& realm() const { return realm_; }

private:
    std::vector<std::string> prefixes_;
    std::string realm_;
    Clock clock_;
};

class TRequireGroupAuth : public TJustNeedUserNameAuth {
public:
    TRequireGroupAuth(std::vector<std::string> prefixes, std::vector<std::string> groups, std::string realm,
                      Clock clock = nullptr);
    int authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TAuthOptions& options,
                     IServerAuthContext* context) override;

private:
    std::vector<std::string> groups_;
};

}  // namespace mosaro
