/*
 * Checks user names and passwords, either against digests held in memory or by submitting them to
 * a remote login page and matching its answer with a pattern. Both ways reduce the password to a
 * keyed digest first and compare digests, not passwords. Remote successes are cached per user for
 * a limited time, so repeated requests do not each cause a remote login.
 */
#include "userStores.h"

// PCRE2 needs this before its header is included; it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <pcre2.h>

#include "escaping.h"
#include "httpRequestInfo.h"
#include "httpWrapper.h"
#include "logHandler.h"

namespace mosaro {

namespace {

// Made on first use, and the initialisation is thread-safe. Digests from one run of the process
// mean nothing in another, so they must not be stored. If the random source fails, the exception
// leaves the key unset and the next call tries again.
const std::string& processKey() {
    static const std::string key = [] {
        std::string k(32, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), int(k.size())) != 1)
            throw InitialisationException("Cannot make a random key");
        return k;
    }();
    return key;
}

pcre2_code* code(void* p) { return static_cast<pcre2_code*>(p); }

}  // namespace

std::string passwordDigest(const std::string& password) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const std::string& key = processKey();
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(password.data()),
         password.size(), out, &len);
    return std::string(reinterpret_cast<char*>(out), len);
}

bool sameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void TPasswdUserAuth::add(const std::string& user, const std::string& password) {
    digests_[user] = passwordDigest(password);
}

bool TPasswdUserAuth::check(const std::string& user, const std::string& password) {
    auto it = digests_.find(user);
    // Computed for an unknown user too, so that the time taken tells less about which names exist.
    std::string given = passwordDigest(password);
    return it != digests_.end() && sameDigest(it->second, given);
}

// Works byte by byte, so UTF-8 characters become several escapes; "a b&c" gives "a+b%26c".
std::string formEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            appendHexByte(out, "%", c);
        }
    }
    return out;
}

TProxyUserAuth::TProxyUserAuth(TProxyAuthOptions options, ClientFactory newClient, Clock clock)
    : options_(std::move(options)), newClient_(std::move(newClient)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return nowLocalUnix(); };
    // With pattern_ left null, check() refuses before it makes any remote call.
    if (options_.validRegex.empty()) {
        if (hasLog())
            getLog().warning("ProxyAuth/ValidRegex is empty: no remote login can succeed until a pattern is set");
        return;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    pattern_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(options_.validRegex.data()), options_.validRegex.size(), 0,
                             &error, &offset, nullptr);
    if (!pattern_) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        throw Exception("Invalid ProxyAuth/ValidRegex at offset %d: %s", int(offset),
                        std::string(reinterpret_cast<char*>(text)));
    }
}

// PCRE2 accepts null here, which is the case when no pattern was set.
TProxyUserAuth::~TProxyUserAuth() { pcre2_code_free(code(pattern_)); }

std::size_t TProxyUserAuth::cacheSize() {
    std::lock_guard<std::mutex> guard(cacheLock_);
    return cache_.size();
}

bool TProxyUserAuth::check(const std::string& user, const std::string& password) {
    if (user.empty() || password == kSSPIPasswordMarker || !pattern_) return false;
    std::string digest = passwordDigest(password);
    {
        std::lock_guard<std::mutex> guard(cacheLock_);
        auto it = cache_.find(user);
        // A different password leaves the cached entry in place and goes to the remote site; only
        // a success there replaces the entry.
        if (it != cache_.end() && sameDigest(it->second->digest, digest)) {
            // An entry created at 1000 still counts at 1299 (999 < 1000) but not at 1300, where it
            // is erased. A hit does not extend its life.
            if (clock_().value - kProxyAuthCacheSeconds < it->second->creationTime.value) return true;
            cache_.erase(it);
        }
    }
    // The lock is not held during the remote call, so a slow site does not block other users. Two
    // first logins of one user may therefore both go out, and the later result is kept. Failures
    // are not cached, and an exception from the client passes to the caller.
    bool ok = remoteCheck(user, password);
    if (ok) {
        std::lock_guard<std::mutex> guard(cacheLock_);
        cache_[user] = std::make_unique<TProxyAuthCacheEntry>(password, clock_());
    }
    return ok;
}

bool TProxyUserAuth::remoteCheck(const std::string& user, const std::string& password) {
    // One client per check: its cookies belong to this login only.
    std::unique_ptr<THttpWrapper> client = newClient_();
    if (!options_.cookieUrl.empty()) {
        // A failed cookie request is ignored; the login is still tried and its answer decides.
        try {
            client->get(options_.cookieUrl);
        } catch (const std::exception&) {
        }
    }
    std::string fields =
        options_.usernameVar + "=" + formEncode(user) + "&" + options_.passwordVar + "=" + formEncode(password);
    std::string answer;
    if (options_.method != "GET") {
        // extraPostData goes in front unescaped and without a separator, so it has to bring its
        // own trailing "&".
        answer = client->post(options_.url, options_.extraPostData + fields);
    } else {
        std::string url = options_.url + (options_.url.find('?') != std::string::npos ? "&" : "?") + fields;
        answer = client->get(url);
    }
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code(pattern_), nullptr);
    if (!match) throw Exception("Out of memory matching ProxyAuth/ValidRegex");
    int rc =
        pcre2_match(code(pattern_), reinterpret_cast<PCRE2_SPTR>(answer.data()), answer.size(), 0, 0, match, nullptr);
    pcre2_match_data_free(match);
    // The pattern may match anywhere in the answer. A negative result means no match or a matching
    // error, and both refuse the login.
    return rc >= 0;
}

}  // namespace mosaro
