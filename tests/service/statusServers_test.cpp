// The administration area: the status XML the page polls, the compiled-in
// status page, the redirect, the action pages and the password guard.
#include "statusServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "../utils/commandOutput.h"
#include "authModules.h"
#include "contentTestSupport.h"
#include "internalServer.h"
#include "localNetworkAddress.h"
#include "publishFixture.h"
#include "userStores.h"

namespace mosaro {
namespace {

// Counts the entries Linux lists for this process. The descriptor used for the listing itself may
// be among them, but it adds the same to each count, so differences stay meaningful.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class StatusTest : public test::PublishTest {
protected:
    void SetUp() override {
        // Has to run first, as it makes the folder and the server that the lines below use.
        PublishTest::SetUp();
        testing::contentTestLog();
        // Fixes the address reported in the status XML, which would otherwise depend on the
        // machine.
        setLocalNetworkWellKnownAddress("127.0.0.1");
        dbPath = (dir / "vrxlite.db3").string();
        // The path is read through this at the time of the call, so a test can point dbPath
        // elsewhere after the server has started.
        TStatusSources sources{[] { return std::string("Site <&> \xc3\xa9"); }, [this] { return dbPath; }};
        web->addVirtualServer(std::make_unique<tAjaxStatusPageServer>("/_1.2/", sources));
        web->addVirtualServer(std::make_unique<TactionServer>("/_1.2/action.html"));
        web->addVirtualServer(std::make_unique<THttpRedirector>("/_1.2/", "/_1.2/status.html"));
        web->addVirtualServer(std::make_unique<TInternalServer>("/_1.2/status.html", false, "status.html"));
    }
    void TearDown() override {
        // The server is taken down before the address is cleared, so no request can still be
        // reading it.
        PublishTest::TearDown();
        setLocalNetworkWellKnownAddress("");
    }
    // The single quotes are for the shell, since the result is pasted into a curl command line.
    std::string url(const std::string& path) { return "'http://127.0.0.1:" + std::to_string(port) + path + "'"; }
    std::string dbPath;
};

// The first answer is thrown away and the second examined, so properties that piled up from one
// request to the next would show as duplicates.
TEST_F(StatusTest, StatusXmlListsTheSixPropertiesOnceInOrder) {
    start();
    get("/_1.2/status.xml");
    RawResponse r = get("/_1.2/status.xml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.header("Cache-Control"), "");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of how the body begins.
    EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<vrx-status><serialized><string "
                           "name=\"m_general_siteName\">Site &lt;&amp;&gt; \xc3\xa9</string>\r\n",
                           0),
              0u)
        << r.body;
    // A real XML parser lists the names in document order. Index 3 is the fourth property,
    // m_general_localIP, which SetUp fixed at 127.0.0.1.
    const std::string names =
        testing::commandOutput("curl -s " + url("/_1.2/status.xml") +
                               " | python3 -c 'import sys,xml.etree.ElementTree as E; r=E.parse(sys.stdin).getroot(); "
                               "print(\" \".join(s.get(\"name\") for s in r.find(\"serialized\"))); "
                               "print(r.find(\"serialized\")[3].text)'");
    EXPECT_EQ(names,
              "m_general_siteName m_general_uptime m_general_date m_general_localIP m_general_version m_log_recent\n"
              "127.0.0.1\n");
    // The folder was empty at the start of the test, so the file was made while answering the
    // requests.
    EXPECT_TRUE(std::filesystem::exists(dbPath));
}

TEST_F(StatusTest, LogLinesAreEscapedTwiceWithLineBreaks) {
    start();
    getLog().warning("a<b&c");
    // Waits up to about a second, 100 times 10 ms, for the line to reach the recent lines.
    for (int i = 0; i < 100 && getLog().getRecentLines(20).find("a<b&c") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Escaped once as HTML the line is a&lt;b&amp;c followed by a br tag; the XML then escapes
    // that text again, so &lt; becomes &amp;lt; and the tag's own brackets become &lt; and &gt;.
    EXPECT_NE(get("/_1.2/status.xml").body.find("a&amp;lt;b&amp;amp;c&lt;br /&gt;"), std::string::npos);
}

TEST_F(StatusTest, EveryStatusRequestClosesTheDatabase) {
    start();
    get("/_1.2/status.xml");
    // Taken after one request, so descriptors that are opened once and kept are already counted.
    const std::size_t before = openDescriptors();
    // A leaked connection for each request would add 200 descriptors, far beyond the margin of 10
    // allowed below.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(get("/_1.2/status.xml").status, 200);
    EXPECT_LT(openDescriptors(), before + 10);  // a leak would be one per request
    // SQLite creates a missing file but not a missing folder, so this path makes the open fail.
    dbPath = (dir / "missing" / "vrxlite.db3").string();
    RawResponse failed = get("/_1.2/status.xml");
    EXPECT_EQ(failed.status, 500);
    EXPECT_NE(failed.body.find("unable to open database file"), std::string::npos) << failed.body;
    EXPECT_LT(openDescriptors(), before + 10);  // a leak would be one per request
}

// The page is compared with the file in the source tree, byte for byte. A trailing slash or
// capital letters in the path still find it, while one extra letter gives 404.
TEST_F(StatusTest, StatusPageFromTheInternalFiles) {
    start();
    std::ifstream in(std::string(MOSARO_SOURCE_DIR) + "/service/internalFiles/status.html", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    struct Row {
        const char* path;
        bool served;
    } rows[] = {{"/_1.2/status.html", true},
                {"/_1.2/status.html/", true},
                {"/_1.2/STATUS.HTML", true},
                {"/_1.2/status.htmlx", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        RawResponse got = get(r.path);
        EXPECT_EQ(got.status, r.served ? 200 : 404);
        if (!r.served) continue;
        EXPECT_EQ(got.body, bytes);
        EXPECT_EQ(got.header("Content-Type"), "text/html");
        EXPECT_EQ(got.header("Cache-Control"), "public");
        EXPECT_EQ(got.header("Content-Length"), std::to_string(bytes.size()));
        EXPECT_NE(got.header("Expires"), "");
    }
    // The HEAD request does not ask to close, so under HTTP/1.1 the connection stays open and the
    // GET below travels over the same one.
    RawClient head(port);
    // A body after the HEAD answer would be read as the next answer's start.
    head.send("HEAD /_1.2/status.html HTTP/1.1\r\nHost: h\r\n\r\n");
    RawResponse h = head.read(true);
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.header("Content-Length"), std::to_string(bytes.size()));
    head.send("GET /_1.2/status.html HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    RawResponse next = head.read(false);
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, bytes);
    std::string a, b;
    // Two requests at the same time must both get the whole page; each thread writes its own
    // string, and these are read after the joins.
    std::thread t1([&] { a = get("/_1.2/status.html").body; });
    std::thread t2([&] { b = get("/_1.2/status.html").body; });
    t1.join();
    t2.join();
    EXPECT_EQ(a, bytes);
    EXPECT_EQ(b, bytes);
}

TEST_F(StatusTest, RedirectAndActionPages) {
    start();
    RawResponse redirect = get("/_1.2/");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), "/_1.2/status.html");
    // Without the final slash the path is not the redirector's, so nothing answers it.
    EXPECT_EQ(get("/_1.2").status, 404);
    // The first row names two actions and forcepoll wins. The last shows that the value must be a
    // lower-case yes: YES counts as no action, which refreshes after 0 seconds instead of 1.
    struct Row {
        const char* query;
        const char* body;
    } rows[] = {
        {"?forcepoll=yes&pausepoll=yes",
         "<html><head><title>Starting poll</title><meta http-equiv=\"refresh\" "
         "content=\"1;url=/_1.2/index.html?update=0\"></head><body>starting poll...</body></html>"},
        {"?pausepoll=yes",
         "<html><head><title>Pausing poll</title><meta http-equiv=\"refresh\" "
         "content=\"1;url=/_1.2/index.html?update=0\"></head><body>pausing poll...</body></html>"},
        {"?unpausepoll=yes",
         "<html><head><title>Un-pausing poll</title><meta http-equiv=\"refresh\" "
         "content=\"1;url=/_1.2/index.html?update=0\"></head><body>un-pausing poll...</body></html>"},
        {"",
         "<html><head><title>Starting poll</title><meta http-equiv=\"refresh\" "
         "content=\"0;url=/_1.2/index.html?update=0\"></head><body>no action selected</body></html>"},
        {"?forcepoll=YES",
         "<html><head><title>Starting poll</title><meta http-equiv=\"refresh\" "
         "content=\"0;url=/_1.2/index.html?update=0\"></head><body>no action selected</body></html>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.query);
        RawResponse got = get(std::string("/_1.2/action.html") + r.query);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, r.body);
    }
}

TEST_F(StatusTest, AdministratorPasswordGuardsStatusXmlAndPage) {
    // The guard is added before the server starts, and its prefix /_1.2/status covers both the XML
    // and the page.
    TPasswdUserAuth admins;
    admins.add("admin", "pw");
    web->addAuthModule(std::make_unique<TBaseAuthModule>("/_1.2/status", admins, "MR Admin Area"));
    start();
    for (const char* path : {"/_1.2/status.xml", "/_1.2/status.html"}) {
        SCOPED_TRACE(path);
        const std::string refused = testing::commandOutput("curl -s -i " + url(path));
        EXPECT_EQ(refused.rfind("HTTP/1.1 401", 0), 0u) << refused;
        EXPECT_NE(refused.find("WWW-Authenticate: Basic realm=\"MR Admin Area\""), std::string::npos) << refused;
        // curl drops the body and prints just the status code, so the whole output can be compared
        // with three digits.
        EXPECT_EQ(testing::commandOutput("curl -s -o /dev/null -w '%{http_code}' -u admin:wrong " + url(path)), "401");
        EXPECT_EQ(testing::commandOutput("curl -s -o /dev/null -w '%{http_code}' -u admin:pw " + url(path)), "200");
    }
    // Ends the server while admins still exists. Locals of the test body are destroyed before
    // TearDown runs, so leaving it to TearDown would let the guard outlive the accounts it was
    // given.
    web.reset();
}

}  // namespace
}  // namespace mosaro
