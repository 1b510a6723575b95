#include "httpWrapper.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "childProcess.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{"python3", std::string(MOSARO_TEST_DIR) + "/httpTestServer.py"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child_ = std::make_unique<test::ChildProcess>(argv);
        port_ = std::stoi(child_->readLine());
    }
    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::unique_ptr<test::ChildProcess> child_;
    int port_ = 0;
};

class HttpWrapperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new LoopbackServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static std::string url(const std::string& path) { return server_->url(path); }
    static LoopbackServer* server_;
};
LoopbackServer* HttpWrapperTest::server_ = nullptr;

TEST_F(HttpWrapperTest, GetsPostsAndKeepsThePostBodyUntilTheNextGet) {
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    EXPECT_EQ(w.get(url("/plain")), "hello");
    EXPECT_EQ(w.responseCode(), 200);
    std::string echoed = w.post(url("/echo"), "a=1&b=2");
    EXPECT_NE(echoed.find("\"method\": \"POST\""), std::string::npos);
    EXPECT_NE(echoed.find("\"body\": \"a=1&b=2\""), std::string::npos);
    EXPECT_NE(echoed.find("application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(echoed.find(kHttpUserAgent), std::string::npos);
    EXPECT_NE(echoed.find("\"Keep-Alive\": \"300\""), std::string::npos);
    // fetch keeps posting, get stops it.
    EXPECT_NE(w.fetch(url("/echo")).find("\"method\": \"POST\""), std::string::npos);
    EXPECT_NE(w.get(url("/echo")).find("\"method\": \"GET\""), std::string::npos);
}

TEST_F(HttpWrapperTest, GzipBodies) {
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "inflated text ";
    EXPECT_EQ(w.get(url("/gzip")), expected);
    EXPECT_EQ(w.get(url("/gzip-empty")), "");
    try {
        w.get(url("/gzip-broken"));
        FAIL() << "broken gzip accepted";
    } catch (const HttpException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error uncompressing gz data: ", 0), 0u) << e.what();
    }
    w.maxBodyBytes = 1024 * 1024;
    EXPECT_THROW(w.get(url("/gzip-bomb")), HttpException);
    // The plain mode asks for no encoding and returns what came.
    w.plainGet = true;
    EXPECT_EQ(w.get(url("/echo")).find("gzip"), std::string::npos);
}

TEST_F(HttpWrapperTest, ConditionalGetFollowsLastModifiedThenDate) {
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    LocalUnixSecs t(0);
    EXPECT_EQ(w.getIfModified(url("/lm"), t), "fresh");
    EXPECT_EQ(localUnixToUtcUnix(t), parseHttpDate("Tue, 05 Mar 2024 08:09:10 GMT"));
    LocalUnixSecs before = t;
    try {
        w.getIfModified(url("/lm"), t);
        FAIL() << "no 304";
    } catch (const HTTPNotModifiedException& e) {
        EXPECT_EQ(e.statusCode(), 304);
    }
    EXPECT_EQ(t, before);
    LocalUnixSecs d(0);
    w.getIfModified(url("/date"), d);
    EXPECT_NE(d.value, 0);
    // get drops the condition again.
    EXPECT_EQ(w.get(url("/lm")), "fresh");
}

TEST_F(HttpWrapperTest, FailureRows) {
    // A port nobody listens on.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int refusedPort = ntohs(a.sin_port);
    ::close(s);

    struct Row {
        std::string url;
        int readMs;
        const char* summary;
        int status;
        const char* messageStart;
        bool connectClass;
    } rows[] = {
        {"http://127.0.0.1:" + std::to_string(refusedPort) + "/", 10000, "Unable to connect to server", 0, "", true},
        {"http://no-such-host.invalid/", 10000, "Unable to look up address of server(DNS)", 0, "", true},
        {url("/silent?s=20"), 1000, "Unable to download from server", 0, "Timed out downloading from ", false},
        {url("/status/404"), 10000, "Unable to download from server", 404, "HTTP/1.1 404 Not Found: while downloading",
         false},
        {url("/redirect?n=16"), 10000, "Unable to download from server", 302, "", false},
        {url("/to-file"), 10000, "Unable to connect to server", 0, "Internal Error downloading ", true},
    };
    for (const auto& r : rows) {
        THttpWrapper w(nullptr, nullptr, r.readMs, 10000, 0);
        try {
            w.get(r.url);
            ADD_FAILURE() << r.url << " succeeded";
        } catch (const HttpException& e) {
            EXPECT_EQ(e.summary(), r.summary) << r.url << ": " << e.what();
            EXPECT_EQ(e.statusCode(), r.status) << r.url;
            EXPECT_EQ(std::string(e.what()).rfind(r.messageStart, 0), 0u) << r.url << ": " << e.what();
            EXPECT_EQ(dynamic_cast<const HTTPConnectException*>(&e) != nullptr, r.connectClass) << r.url;
        }
    }
    // The server still answers the same client afterwards.
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    EXPECT_THROW(w.get(url("/status/500")), HttpException);
    EXPECT_EQ(w.get(url("/plain")), "hello");
    EXPECT_EQ(w.get(url("/redirect?n=15")), "arrived");
}

TEST_F(HttpWrapperTest, MessagesHideUserInfoAndQuery) {
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    std::string u = "http://user:secret@127.0.0.1:" + std::to_string(server_->port()) + "/status/404?password=hidden";
    try {
        w.get(u);
        FAIL();
    } catch (const HttpException& e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("hidden"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos);
    }
    EXPECT_EQ(urlForMessages("https://a:b@h:1/p/q?x=1#f"), "https://h:1/p/q");
    EXPECT_EQ(urlForMessages("http://h/a@b"), "http://h/a@b");
}

TEST_F(HttpWrapperTest, ServerLoginWithBasic) {
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0, "user", "pw");
    EXPECT_EQ(w.get(url("/basic")), "welcome");
    EXPECT_EQ(w.chosenAuth(), "Basic");
    THttpWrapper wrong(nullptr, nullptr, 10000, 10000, 0, "user", "bad");
    try {
        wrong.get(url("/basic"));
        FAIL();
    } catch (const HttpException& e) {
        EXPECT_EQ(e.statusCode(), 401);
    }
}

TEST_F(HttpWrapperTest, AbortFromAnotherThread) {
    THttpWrapper w(nullptr, nullptr, 60000, 10000, 0);
    std::string u = url("/slow?n=600");
    std::thread aborter([&] {
        for (int i = 0; i < 200 && w.bytesDone() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        w.abort();
    });
    try {
        w.get(u);
        ADD_FAILURE() << "not aborted";
    } catch (const HTTPAbortedException& e) {
        EXPECT_EQ(std::string(e.what()), urlForMessages(u));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    aborter.join();
    // The client is usable again.
    EXPECT_EQ(w.get(url("/plain")), "hello");
}

TEST_F(HttpWrapperTest, ThrottleHoldsTheRateDown) {
    // 80 kbit/s is 10000 bytes a second: 40000 bytes need about 4 s. Only
    // the lower bound is checked, which no load on the machine can break.
    THttpWrapper w(nullptr, nullptr, 30000, 10000, 80000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.get(url("/bytes?n=40000")).size(), 40000u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_F(HttpWrapperTest, FileUrlsOnlyWhereAllowed) {
    fs::path dir = fs::temp_directory_path() / ("httpwrapper-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "x.txt") << "local bytes";
    std::string u = "file://" + (dir / "x.txt").string() + "?v=3";
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    EXPECT_THROW(w.get(u), HttpException);
    w.allowFileUrls = true;
    EXPECT_EQ(w.get(u), "local bytes");
    EXPECT_EQ(w.contentLength(), 11);
    try {
        w.get("file://" + (dir / "missing.txt").string());
        FAIL();
    } catch (const HttpException& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.summary(), "Unable to download from server");
        EXPECT_EQ(std::string(e.what()).rfind("Cannot find local file", 0), 0u);
    }
    w.requestHeaders().set("Range", "bytes=0-1");
    try {
        w.get(u);
        FAIL();
    } catch (const HttpException& e) {
        EXPECT_EQ(e.statusCode(), 403);
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read from local file: Cannot satify range request", 0), 0u);
    }
    // The Range header went with that fetch.
    EXPECT_EQ(w.get(u), "local bytes");
    fs::remove_all(dir);
}

class ProxyTestSettings : public IProxySettings {
public:
    explicit ProxyTestSettings(int port) : port_(port) {}
    void configureProxy(const std::string&, THttpWrapper& client) override {
        client.proxyParams().setProxyServer("127.0.0.1");
        client.proxyParams().setProxyPort(port_);
    }
    std::string describeProxy(const std::string&) override { return "test"; }

private:
    int port_;
};

class AskOnce : public IProxyPasswordManager {
public:
    void applyCredentials(THttpWrapper& client) override {
        client.proxyParams().proxyUsername = user;
        client.proxyParams().proxyPassword = "pw";
    }
    bool retryAfterProxyAuth(THttpWrapper&) override {
        ++asked;
        user = "proxyuser";
        return asked == 1;
    }
    std::string user;
    int asked = 0;
};

TEST_F(HttpWrapperTest, ProxyLoginRetriesOnlyWhenTheProviderSaysSo) {
    ProxyTestSettings proxy(server_->port());
    {
        THttpWrapper w(&proxy, nullptr, 10000, 10000, 0);
        EXPECT_EQ(w.get("http://far.example/page").rfind("via proxy http://far.example/page", 0), 0u);
        try {
            w.get("http://far.example/proxy407");
            FAIL();
        } catch (const HttpException& e) {
            EXPECT_EQ(e.statusCode(), 407);
        }
    }
    AskOnce ask;
    THttpWrapper w(&proxy, &ask, 10000, 10000, 0);
    std::string body = w.get("http://far.example/proxy407");
    EXPECT_EQ(ask.asked, 1);
    EXPECT_NE(body.find("Basic cHJveHl1c2VyOnB3"), std::string::npos) << body;
}

TEST_F(HttpWrapperTest, EnvironmentProxiesChooseByProtocolAndBypass) {
    TWinInetProxyOptions options;
    TProxyEnvironment env;
    env.httpProxy = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
    env.httpsProxy = "p2:443";
    env.noProxy = "<local>, Direct.Example ";
    options.assign(env);
    EXPECT_EQ(options.proxyFor("http://far.example/x"), std::make_pair(std::string("127.0.0.1"), server_->port()));
    EXPECT_EQ(options.proxyFor("https://far.example/x"), std::make_pair(std::string("p2"), 443));
    EXPECT_EQ(options.proxyFor("ftp://far.example/x"), std::nullopt);
    EXPECT_EQ(options.proxyFor("http://intranet/x"), std::nullopt);
    EXPECT_EQ(options.proxyFor("http://intranet.example/x"), options.proxyFor("http://far.example/x"));
    EXPECT_EQ(options.proxyFor("http://direct.example/x"), std::nullopt);
    EXPECT_EQ(options.proxyFor("http://www.direct.example/x"), std::nullopt);
    EXPECT_EQ(options.proxyFor("http://localhost:8/x"), std::nullopt);
    EXPECT_EQ(options.describeProxy("ftp://a.b/"), "Direct Connection (from browser setting)");
    EXPECT_EQ(options.describeProxy("https://a.b/"), "p2:443 (from browser setting)");
    env = {};
    env.allProxy = "single";
    options.assign(env);
    EXPECT_EQ(options.proxyFor("ftp://a.b/"), std::make_pair(std::string("single"), 8080));

    // Through a client: the request reaches the proxy.
    env = {};
    env.httpProxy = "127.0.0.1:" + std::to_string(server_->port());
    options.assign(env);
    THttpWrapper w(&options, nullptr, 10000, 10000, 0);
    EXPECT_EQ(w.get("http://far.example/y").rfind("via proxy", 0), 0u);
    // The environment never reaches a client that was told to go direct.
    setenv("http_proxy", env.httpProxy.c_str(), 1);
    THttpWrapper direct(nullptr, nullptr, 10000, 10000, 0);
    EXPECT_THROW(direct.get("http://far.example.invalid/y"), HTTPConnectException);
    EXPECT_EQ(TWinInetProxyOptions::getInstance().proxyFor("http://far.example/y")->second, server_->port());
    unsetenv("http_proxy");
    EXPECT_EQ(TWinInetProxyOptions::getInstance().proxyFor("http://far.example/y"), std::nullopt);
    EXPECT_EQ(getNoProxySettings().describeProxy("http://x/"), "Direct Connection");
}

TEST(HttpWrapperTls, SelfSignedServerIsRefused) {
    fs::path dir = fs::temp_directory_path() / ("httpwrapper-tls-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    {
        test::ChildProcess gen({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                "-days", "1", "-keyout", key, "-out", cert});
    }
    ASSERT_TRUE(fs::exists(cert));
    LoopbackServer tls({"--tls", cert, key});
    THttpWrapper w(nullptr, nullptr, 10000, 10000, 0);
    try {
        w.get(tls.url("/plain", "https"));
        FAIL() << "self-signed certificate accepted";
    } catch (const HttpException& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mosaro
