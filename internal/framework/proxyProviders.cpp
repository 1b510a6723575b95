/*
 * Chooses the proxy for a URL from the process environment and writes it, or its absence, into an
 * HTTP client's proxy parameters. The variables are read into a TProxyEnvironment, and assign()
 * turns them into a per-protocol map, a fallback proxy and a bypass list. configureProxy() and
 * describeProxy() both go through proxyFor(), so the text on display follows the same rules as the
 * request. One mutex covers replacing and reading these settings, because refresh() may run while
 * another thread looks up a URL.
 */
#include "proxyProviders.h"

#include <cstdlib>

#include "httpWrapper.h"
#include "integerText.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "textUtils.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

// A variable that is set but empty counts as unset, so an empty https_proxy still lets HTTPS_PROXY
// through.
std::string envValue(const char* name, bool upperToo) {
    if (const char* v = std::getenv(name); v && *v) return v;
    if (upperToo) {
        std::string upper = upperCase(name);
        if (const char* v = std::getenv(upper.c_str()); v && *v) return v;
    }
    return "";
}

// "http://user@p1:3128/" -> "p1:3128".
std::string hostPortOf(std::string v) {
    v = trimText(v);
    // The scheme has to go first: its own slashes would otherwise be taken for the start of a path
    // and leave just "http:".
    if (auto s = v.find("://"); s != std::string::npos) v.erase(0, s + 3);
    if (auto slash = v.find('/'); slash != std::string::npos) v.erase(slash);
    if (auto at = v.rfind('@'); at != std::string::npos) v.erase(0, at + 1);
    return v;
}

struct UrlParts {
    std::string protocol, host;
};

UrlParts splitUrl(const std::string& url) {
    std::string u = lowerCase(url);
    UrlParts p;
    auto s = u.find("://");
    if (s == std::string::npos) return p;
    p.protocol = u.substr(0, s);
    std::string rest = u.substr(s + 3);
    // Cut before the search for '@', so that one in a path or query is not taken for the end of a
    // login.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    // An IPv6 host stands in brackets because it holds colons itself: "[::1]:80" gives "::1", the
    // form bypassed() compares.
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        p.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        p.host = rest.substr(0, rest.find(':'));
    }
    return p;
}

// Expects a lower-case host and lower-case, non-empty entries, as splitUrl() and assign() deliver
// them; e[0] relies on the latter.
bool bypassed(const std::vector<std::string>& list, const std::string& host) {
    if (host == "127.0.0.1" || host == "localhost" || host == "::1") return true;
    for (const auto& e : list) {
        if (e == "<local>" && host.find('.') == std::string::npos) return true;
        if (e == "*" || e == host) return true;
        // "example.com" and ".example.com" also cover the hosts below it.
        std::string suffix = e[0] == '.' ? e : "." + e;
        // The leading dot keeps "badexample.com" from matching "example.com". An entry written as
        // ".example.com" covers hosts below it but not "example.com" itself.
        if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

}  // namespace

void TNoProxySettings::configureProxy(const std::string&, THttpWrapper& client) { client.proxyParams().reset(); }
std::string TNoProxySettings::describeProxy(const std::string&) { return "Direct Connection"; }

void TNoProxyPassword::applyCredentials(THttpWrapper& client) {
    client.proxyParams().proxyUsername.clear();
    client.proxyParams().proxyPassword.clear();
}
bool TNoProxyPassword::retryAfterProxyAuth(THttpWrapper&) { return false; }

TNoProxySettings& getNoProxySettings() {
    // Never deleted, so clients that hold the reference can still use it while static objects are
    // destroyed at exit.
    static TNoProxySettings* instance = new TNoProxySettings();
    return *instance;
}

TNoProxyPassword& getNoProxyPassword() {
    static TNoProxyPassword* instance = new TNoProxyPassword();
    return *instance;
}

TProxyEnvironment TProxyEnvironment::fromProcess() {
    TProxyEnvironment e;
    e.httpProxy = envValue("http_proxy", false);
    e.httpsProxy = envValue("https_proxy", true);
    e.ftpProxy = envValue("ftp_proxy", true);
    e.allProxy = envValue("all_proxy", true);
    e.noProxy = envValue("no_proxy", true);
    return e;
}

TWinInetProxyOptions& TWinInetProxyOptions::getInstance() {
    static TWinInetProxyOptions* instance = new TWinInetProxyOptions();
    // Refreshes the one shared object, so references obtained earlier see the new settings too.
    instance->refresh();
    return *instance;
}

void TWinInetProxyOptions::refresh() {
    try {
        // If reading the environment throws, assign() is not reached and the former settings stay
        // in force.
        assign(TProxyEnvironment::fromProcess());
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningException(e, "Reading InternetOptions");
    }
}

void TWinInetProxyOptions::assign(const TProxyEnvironment& env) {
    std::lock_guard<std::mutex> guard(lock_);
    protocolProxies_.clear();
    bypassList_.clear();
    if (!env.httpProxy.empty()) protocolProxies_["http"] = hostPortOf(env.httpProxy);
    if (!env.httpsProxy.empty()) protocolProxies_["https"] = hostPortOf(env.httpsProxy);
    if (!env.ftpProxy.empty()) protocolProxies_["ftp"] = hostPortOf(env.ftpProxy);
    singleProxy_ = env.allProxy.empty() ? std::string() : hostPortOf(env.allProxy);
    proxyEnabled_ = !protocolProxies_.empty() || !singleProxy_.empty();
    std::string entry;
    // The added comma closes the last entry, so "a, B;c" yields "a", "b" and "c" without a second
    // push after the loop.
    for (char c : env.noProxy + ",") {
        if (c == ',' || c == ';') {
            std::string e = lowerCase(trimText(entry));
            if (!e.empty()) bypassList_.push_back(e);
            entry.clear();
        } else {
            entry += c;
        }
    }
}

// The caller must hold lock_; proxyFor() takes it and hands out copies.
std::optional<std::pair<std::string, int>> TWinInetProxyOptions::proxyForLocked(const std::string& url) const {
    if (!proxyEnabled_) return std::nullopt;
    UrlParts parts = splitUrl(url);
    std::string text;
    if (auto p = protocolProxies_.find(parts.protocol); p != protocolProxies_.end())
        text = p->second;
    else
        text = singleProxy_;
    if (text.empty() || parts.host.empty() || bypassed(bypassList_, parts.host)) return std::nullopt;
    auto colon = text.rfind(':');
    std::string host = text.substr(0, colon);
    // Stays in force when the port is missing, longer than five digits or not all digits: "p1" and
    // "p1:31x8" both give 8080, "p1:3128" gives 3128.
    int port = 8080;
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos)
            port = integerOr(digits, port, kPlainInteger);
    }
    if (host.empty()) return std::nullopt;
    return std::make_pair(host, port);
}

std::optional<std::pair<std::string, int>> TWinInetProxyOptions::proxyFor(const std::string& url) {
    std::lock_guard<std::mutex> guard(lock_);
    return proxyForLocked(url);
}

void TWinInetProxyOptions::configureProxy(const std::string& url, THttpWrapper& client) {
    auto proxy = proxyFor(url);
    TIdProxyConnectionInfo& p = client.proxyParams();
    if (!proxy) {
        // Clients are configured anew for every request, so a proxy set for an earlier URL must be
        // cleared here.
        p.reset();
        return;
    }
    p.setProxyServer(proxy->first);
    p.setProxyPort(proxy->second);
    p.basicAuthentication = false;
}

std::string TWinInetProxyOptions::describeProxy(const std::string& url) {
    auto proxy = proxyFor(url);
    if (!proxy) return "Direct Connection (from browser setting)";
    return jqFormat("%s:%d (from browser setting)", proxy->first, proxy->second);
}

}  // namespace mosaro
