#pragma once
// User stores: a user name and password are checked against a fixed map
// (the administrator) or a remote login page whose answer a pattern judges.
// Passwords are held only as keyed hashes and compared in constant time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "timeUtils.h"

namespace mosaro {

class THttpWrapper;

class TUserAuth {
public:
    virtual ~TUserAuth() = default;
    virtual bool check(const std::string& user, const std::string& password) = 0;
};

// HMAC-SHA256 under a key made at random once per process.
std::string passwordDigest(const std::string& password);
bool sameDigest(const std::string& a, const std::string& b);

class TPasswdUserAuth : public TUserAuth {
public:
    void add(const std::string& user, const std::string& password);
    // True when the user is known and the password matches exactly.
    bool check(const std::string& user, const std::string& password) override;

private:
    std::map<std::string, std::string> digests_;  // filled before the server starts, only read after
};

struct TProxyAuthCacheEntry {
    explicit TProxyAuthCacheEntry(const std::string& password, LocalUnixSecs created = nowLocalUnix())
        : digest(passwordDigest(password)), creationTime(created) {}
    std::string digest;
    LocalUnixSecs creationTime;
};

// The remote login site, as the ProxyAuth settings describe it.
struct TProxyAuthOptions {
    std::string url;
    std::string cookieUrl;
    std::string method = "GET";
    std::string usernameVar;
    std::string passwordVar;
    std::string extraPostData;
    std::string validRegex;
};

inline constexpr std::int64_t kProxyAuthCacheSeconds = 300;

class TProxyUserAuth : public TUserAuth {
public:
    using ClientFactory = std::function<std::unique_ptr<THttpWrapper>()>;
    using Clock = std::function<LocalUnixSecs()>;
    // Raises for a pattern that does not compile. An empty pattern would
    // accept every password: then every check fails (a WARNING says so).
    TProxyUserAuth(TProxyAuthOptions options, ClientFactory newClient, Clock clock = nullptr);
    ~TProxyUserAuth() override;

    // No remote call for an empty user or a Windows login's marker password.
    bool check(const std::string& user, const std::string& password) override;

    std::size_t cacheSize();

private:
    bool remoteCheck(const std::string& user, const std::string& password);

    TProxyAuthOptions options_;
    ClientFactory newClient_;
    Clock clock_;
    void* pattern_ = nullptr;  // compiled PCRE2 pattern
    std::mutex cacheLock_;
    std::map<std::string, std::unique_ptr<TProxyAuthCacheEntry>> cache_;  // guarded by cacheLock_
};

// application/x-www-form-urlencoded escaping of one value.
std::string formEncode(const std::string& text);

}  // namespace mosaro
