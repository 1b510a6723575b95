/*
 * Checks logins against a remote site and against a fixed user list. A real web server on loopback
 * plays the remote site: the store under test sends its HTTP request there, LoginSite records what
 * arrived and answers, and the store matches the answer with its pattern. The tests then compare
 * the recorded hits, method, raw fields and cookie with what they expect. The server must be
 * active before its port is known, so the fixture builds the base address last.
 */
#include "userStores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "httpWrapper.h"
#include "webserver.h"

namespace mosaro {
namespace {

// The remote login site: "login ok" when the password is "right"; every
// request is recorded.
class LoginSite : public tvirtualserver {
public:
    LoginSite() : tvirtualserver("/", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        // Requests are served on the server's threads, so the counters and recorded fields change
        // under this lock.
        std::lock_guard<std::mutex> g(lock);
        // The cookie page has its own counter and returns early, so loginHits counts login
        // requests alone.
        if (path == "/cookie") {
            ++cookieHits;
            rs.customHeaders.add("Set-Cookie", "site=1; Path=/");
            rs.bodyText = "cookie";
            return true;
        }
        ++loginHits;
        lastMethod = rq.method;
        // The text is recorded before decoding, which lets a test see how the store escaped its
        // fields. The answer below uses the decoded values.
        lastRaw = rq.method == "POST" ? rq.paramText : rq.queryText;
        lastCookie = rq.headerLines().value("Cookie");
        rs.bodyText = rq.paramValue("pass") == "right" ? "<p>login ok for " + rq.paramValue("user") + "</p>" : "denied";
        return true;
    }
    std::mutex lock;
    int loginHits = 0, cookieHits = 0;
    std::string lastMethod, lastRaw, lastCookie;
};

class UserStoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        web.stopSleepMs = 0;
        web.setPort(0);
        web.addBinding("127.0.0.1");
        auto s = std::make_unique<LoginSite>();
        // The raw pointer is taken before the move, since the server owns the site afterwards. It
        // stays usable as long as web does.
        site = s.get();
        web.addVirtualServer(std::move(s));
        web.setActive(true);
        base = "http://127.0.0.1:" + std::to_string(web.core().boundPort());
    }
    TProxyAuthOptions options(const std::string& method) {
        TProxyAuthOptions o;
        // The address already has a query, so the store has to append its fields with "&":
        // "site=a" becomes "site=a&user=alice&pass=right".
        o.url = base + "/login?site=a";
        o.method = method;
        o.usernameVar = "user";
        o.passwordVar = "pass";
        // The pattern is searched within the page: "<p>login ok for alice</p>" matches, "denied"
        // does not.
        o.validRegex = "login\\s+ok";
        return o;
    }
    TProxyUserAuth::ClientFactory clients() {
        return [] { return std::make_unique<THttpWrapper>(nullptr, nullptr, 10000, 10000, 0); };
    }
    TWebserver web;
    LoginSite* site = nullptr;
    std::string base;
};

// With a lifetime of K seconds, the login cached at 1,000,000 still answers at 1,000,000 + K - 1
// and is asked for again at 1,000,000 + K. The hit counter runs 1, 1, 2 for the wrong password, 2
// for the cached right one, then 3 after expiry.
TEST_F(UserStoresTest, RemoteLoginIsCachedForFiveMinutesPerPassword) {
    LocalUnixSecs now(1'000'000);
    // The clock reads the local variable by reference, so assigning to now moves the store's time
    // without waiting.
    TProxyUserAuth store(options("GET"), clients(), [&] { return now; });
    EXPECT_TRUE(store.check("alice", "right"));
    EXPECT_EQ(site->loginHits, 1);
    EXPECT_EQ(site->lastMethod, "GET");
    EXPECT_EQ(site->lastRaw, "site=a&user=alice&pass=right");
    now = LocalUnixSecs(now.value + kProxyAuthCacheSeconds - 1);
    EXPECT_TRUE(store.check("alice", "right"));
    EXPECT_EQ(site->loginHits, 1);
    // Another password asks the site again and keeps the cached entry.
    EXPECT_FALSE(store.check("alice", "wrong"));
    EXPECT_EQ(site->loginHits, 2);
    EXPECT_TRUE(store.check("alice", "right"));
    EXPECT_EQ(site->loginHits, 2);
    now = LocalUnixSecs(now.value + 1);
    EXPECT_TRUE(store.check("alice", "right"));
    EXPECT_EQ(site->loginHits, 3);
    // No remote call for anonymous requests or Windows logins.
    EXPECT_FALSE(store.check("", ""));
    EXPECT_FALSE(store.check("bob", "***SSPI"));
    EXPECT_EQ(site->loginHits, 3);
}

TEST_F(UserStoresTest, PostEncodesFieldsAndKeepsTheSitesCookie) {
    TProxyAuthOptions o = options("POST");
    o.cookieUrl = base + "/cookie";
    // The extra data goes in front of the fields and brings its own "&" as separator.
    o.extraPostData = "form=1&";
    TProxyUserAuth store(o, clients());
    EXPECT_FALSE(store.check("a&b=c d", "x=y&z"));
    EXPECT_EQ(site->lastMethod, "POST");
    // rfind with position 0 tests for a prefix. Unescaped, the "&" and "=" in "a&b=c d" would
    // split the name into further fields; escaped it travels as "a%26b%3Dc+d".
    EXPECT_EQ(site->lastRaw.rfind("form=1&user=a%26b%3Dc+d&pass=x%3Dy%26z", 0), 0u) << site->lastRaw;
    EXPECT_EQ(site->lastCookie, "site=1");
    EXPECT_EQ(site->cookieHits, 1);
    // A failing cookie page is ignored.
    o.cookieUrl = "http://127.0.0.1:1/";
    TProxyUserAuth other(o, clients());
    EXPECT_TRUE(other.check("alice", "right"));
}

TEST_F(UserStoresTest, EmptyPatternAcceptsNobodyAndABrokenOneIsAnError) {
    TProxyAuthOptions o = options("GET");
    o.validRegex = "";
    TProxyUserAuth store(o, clients());
    EXPECT_FALSE(store.check("alice", "right"));
    // The store refuses without asking the site, so even a right password causes no request.
    EXPECT_EQ(site->loginHits, 0);
    o.validRegex = "(unclosed";
    // A pattern that doesn't compile is reported by the constructor, before any login is tried.
    EXPECT_THROW(TProxyUserAuth(o, clients()), Exception);
}

TEST_F(UserStoresTest, RemoteFailuresRaise) {
    TProxyAuthOptions o = options("GET");
    o.url = "http://127.0.0.1:1/login";
    TProxyUserAuth store(o, clients());
    // An unreachable site raises instead of answering false, so a caller can tell it from a
    // refused password.
    EXPECT_THROW(store.check("alice", "right"), HttpException);
}

TEST(PasswdUserAuth, ExactMatchOnly) {
    TPasswdUserAuth store;
    store.add("admin", "pw");
    EXPECT_TRUE(store.check("admin", "pw"));
    // Case and trailing blanks count, and an empty password does not match a stored one.
    EXPECT_FALSE(store.check("admin", "PW"));
    EXPECT_FALSE(store.check("admin", "pw "));
    EXPECT_FALSE(store.check("admin", ""));
    EXPECT_FALSE(store.check("root", "pw"));
}

}  // namespace
}  // namespace mosaro
