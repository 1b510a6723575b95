#pragma once
// The one HTTP client of the system: GET, conditional GET and POST over one
// libcurl handle per object (connections are kept alive between requests),
// local files for "file://" URLs where the caller allows them, gzip bodies,
// proxies chosen per URL by a provider, throttling, and an abort that may
// come from another thread. Every failure is one of the HttpException family.
//
// An object belongs to one thread at a time; only abort() and the progress
// fields may be used from another thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "httpExceptions.h"
#include "httpHeaders.h"
#include "proxyProviders.h"
#include "timeUtils.h"

struct curl_slist;

namespace mosaro {

inline constexpr const char* kHttpUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
inline constexpr std::size_t kDefaultMaxBodyBytes = 64u * 1024 * 1024;
inline constexpr int kMaxRedirects = 15;

// The host of url, lower case, without user-info and port; "" when none.
std::string urlHostName(const std::string& url);

class THttpWrapper {
public:
    // Missing providers mean a direct connection without proxy login.
    // bandwidthBitsPerSec <= 0: no limit. userName/password: server login
    // (NTLM, and Basic unless basicDisabled).
    THttpWrapper(IProxySettings* proxySettings, IProxyPasswordManager* proxyPassword, int readTimeoutMs,
                 int connectTimeoutMs, std::int64_t bandwidthBitsPerSec, std::string userName = "",
                 std::string password = "");
    ~THttpWrapper();
    THttpWrapper(const THttpWrapper&) = delete;
    THttpWrapper& operator=(const THttpWrapper&) = delete;

    // Drops any If-Modified-Since header and POST body, then fetches.
    std::string get(const std::string& url);
    // time (local seconds, 0: unconditional) becomes the response's
    // Last-Modified, else its Date, else stays. 304 raises
    // HTTPNotModifiedException and leaves time unchanged.
    std::string getIfModified(const std::string& url, LocalUnixSecs& time);
    // The body stays set for later fetch() calls until get/getIfModified.
    std::string post(const std::string& url, const std::string& body);
    std::string fetch(const std::string& url);
    // From any thread: the running request fails with HTTPAbortedException.
    void abort();

    std::int64_t bytesDone() const { return bytesDone_.load(); }
    std::int64_t contentLength() const { return contentLength_.load(); }

    // The proxy the providers configure, and the proxy login on it.
    TIdProxyConnectionInfo& proxyParams() { return proxy_; }
    // Extra request headers of the next request ("Range", a content type
    // for posts...). Range and If-Modified-Since are removed after each fetch.
    TIdHeaderList& requestHeaders() { return requestHeaders_; }
    // The last response's status line, code and headers.
    const std::string& responseText() const { return responseText_; }
    int responseCode() const { return responseCode_; }
    const TIdResponseHeaderInfo& response() const { return response_; }

    void setUserName(std::string v) { userName_ = std::move(v); }
    void setPassword(std::string v) { password_ = std::move(v); }
    const std::string& userName() const { return userName_; }
    bool basicDisabled = false;
    // "file://" URLs are read from disk only when allowed.
    bool allowFileUrls = false;
    // Plain GETs: no gzip, no file URLs, no proxy.
    bool plainGet = false;
    // Caps the response body and its inflated form.
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    // Hosts (lower case) that may be answered with the logged-on user's
    // credentials; see setUserName. Any other host gets no login.
    std::vector<std::string> defaultCredentialHosts;
    // The authentication scheme the last request used ("NTLM", "Basic",
    // "Negotiate"), "" when none.
    const std::string& chosenAuth() const { return chosenAuth_; }
    // Keeps providers made for this client alone alive as long as it.
    std::shared_ptr<void> providerOwner;

private:
    struct Transfer;
    std::string fetchFile(const std::string& url);
    std::string fetchNetwork(const std::string& url);
    // One network attempt; throws the mapped failure.
    void sendRequest(const std::string& url, std::string& body);
    void perform(const std::string& url, std::string& body);
    // The steps of perform, in order.
    void clearLastResponse();
    // c is the curl handle.
    void setTransferOptions(void* c, const std::string& url, char* errorBuffer, void* sink);
    std::string setProxyOptions(void* c);  // the proxy text, "" for none
    void setLoginOptions(void* c, const std::string& url);
    curl_slist* setRequestOptions(void* c, bool viaProxy);
    void readOutcome(void* c, int curlCode, const char* errorBuffer);
    [[noreturn]] void raiseMapped(const std::string& url);
    void pace(std::size_t received);

    void* curl_;
    IProxySettings* proxySettings_;
    IProxyPasswordManager* proxyPassword_;
    int readTimeoutMs_;
    int connectTimeoutMs_;
    std::int64_t bandwidthBitsPerSec_;
    std::string userName_;
    std::string password_;
    std::string postBody_;
    std::string chosenAuth_;
    TIdProxyConnectionInfo proxy_;
    TIdHeaderList requestHeaders_;
    TIdResponseHeaderInfo response_;
    std::string responseText_;
    int responseCode_ = 0;

    // Read and set from other threads (progress, abort).
    std::atomic<std::int64_t> bytesDone_{0};
    std::atomic<std::int64_t> contentLength_{0};
    std::atomic<bool> aborted_{false};
    std::mutex socketLock_;  // guards socket_: abort() shuts it down from another thread
    int socket_ = -1;

    // The failure of the last attempt, kept for the mapping.
    int curlCode_ = 0;
    std::string failureText_;
    bool bodyTooLarge_ = false;
    bool openedSocket_ = false;
    bool freshConnect_ = false;
    std::chrono::steady_clock::time_point paceStart_;
    std::uint64_t pacedBytes_ = 0;
    friend struct HttpWrapperCallbacks;
};

}  // namespace mosaro
