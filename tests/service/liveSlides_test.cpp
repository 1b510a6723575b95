// The live-slide proxy over HTTP (curl) against a live encoder on loopback,
// and the live-status pollers the TOC maker starts and stops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "../framework/childProcess.h"
#include "../utils/commandOutput.h"
#include "contentTestSupport.h"
#include "liveSlideProxyServer.h"
#include "liveStatusGetter.h"
#include "publishFixture.h"
#include "slideEngine.h"
#include "slidePictures.h"
#include "xmlMaker.h"

namespace mosaro {
namespace {

using test::jpegOf;
using test::sizeOf;

// Puts three parties together: a Python origin that serves originDir and logs its requests, the
// engine that fetches and keeps slides, and the proxy in front of it. Tests compare what curl gets
// with what the origin's log shows was asked.
class LiveSlidesTest : public test::PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        originDir = dir / "origin";
        std::filesystem::create_directories(originDir);
        setSlide("s1.jpg", jpegOf(320, 180), 1700000000);
        writeFile(originDir / "livestatus.xml", "<live><slide>s1.jpg</slide></live>");
        origin = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"python3", std::string(MOSARO_TEST_DIR) + "/liveOrigin.py", originDir.string()});
        // The script prints its port as its first line. Reading it also waits until the child has
        // got that far.
        originUrl = "http://127.0.0.1:" + origin->readLine();
        engine = std::make_shared<TSlideEngine>(TSlideEngineOptions{0, 1000, 200}, std::make_unique<TSlideFetcher>());
        // The proxy accepts a target just when its origin equals originUrl exactly. The engine is
        // shared, so status that the pollers store is what the proxy serves.
        web->addVirtualServer(std::make_unique<TLiveSlideProxyServer>(
            "/_1.2/liveslides/", engine, [this](const std::string& o) { return o == originUrl; }));
        start();
    }
    void TearDown() override {
        // May already be empty, since one test stops the origin itself; reset does nothing then.
        origin.reset();
        PublishTest::TearDown();
    }
    void setSlide(const std::string& name, const std::string& bytes, time_t mtime) {
        writeFile(originDir / name, bytes);
        // The tests set the modification time because the origin reports it as Last-Modified, and
        // later requests send it back.
        utimbuf t{mtime, mtime};
        ::utime((originDir / name).c_str(), &t);
    }
    struct Reply {
        int status = 0;
        std::string type, body;
    };
    // GET through the proxy with curl; target goes in "path".
    Reply proxied(const std::string& target, const std::string& extra = "") {
        // The body goes to a file, which leaves just the status and type as the command's output.
        // -G turns the data options into the query string.
        const std::string out = (dir / "reply").string();
        const std::string meta =
            testing::commandOutput("curl -s -m 20 --noproxy '*' -o '" + out +
                                   "' -w '%{http_code} %{content_type}' -G --data-urlencode 'path=" + target + "'" +
                                   extra + " 'http://127.0.0.1:" + std::to_string(port) + "/_1.2/liveslides/'");
        Reply r;
        // From "200 image/jpeg" atoi stops at the space and gives 200; the type is what follows
        // the space.
        r.status = std::atoi(meta.c_str());
        r.type = meta.substr(meta.find(' ') + 1);
        std::ifstream in(out, std::ios::binary);
        r.body.assign(std::istreambuf_iterator<char>(in), {});
        return r;
    }
    // The origin's requests: path, If-Modified-Since and Connection each.
    std::vector<std::vector<std::string>> originRequests() {
        // The log lies beside the folder, named origin.log. No log yet gives an empty list.
        std::vector<std::vector<std::string>> out;
        std::ifstream in(originDir.string() + ".log");
        for (std::string line; std::getline(in, line);) {
            // Starting with one empty field keeps empty columns in place: a path, two tabs and
            // "close" give three fields, the second empty.
            std::vector<std::string> fields{""};
            for (char c : line) {
                if (c == '\t')
                    fields.emplace_back();
                else
                    fields.back().push_back(c);
            }
            out.push_back(fields);
        }
        return out;
    }
    // A running maker whose pollers fill this test's cache, polling every 20 ms.
    TManagedThreadPtr<TXmlMaker> startMaker(const std::string& defaultLink) {
        std::filesystem::create_directories(dir / "content");
        auto settings = testing::allDialectsSettings((dir / "content").string());
        settings->defaultLiveLinkUrl = defaultLink;
        auto maker = makeManagedThread(3000, new TXmlMaker(settings));
        TXmlMaker& m = *maker;
        // Set before start(), as the maker's thread calls it. The pollers refer to the maker and
        // ask keepPolling whether to go on, so they must not outlive it.
        m.setLivePollerStarter([this, &m](const std::string& url) {
            auto* poller = new TLiveStatusGetter(
                url, engine, [&m](const std::string& u) { return m.keepPolling(u); }, 20);
            // The holder owns the poller before its thread starts; the raw pointer is just for the
            // call to start().
            TLivePoller held = makeManagedThread<TManagedThread>(3000, poller);
            poller->start();
            return held;
        });
        m.start();
        return maker;
    }
    // True once the origin has seen no poll for a while.
    bool pollsStop() {
        // A poll cut short may still reach the origin's log; after it nothing more comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // At one poll every 20 ms, a poller still running would add about fifteen requests in the
        // second wait.
        const int polls = requestsFor("/livestatus.xml");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return requestsFor("/livestatus.xml") == polls;
    }
    // Counts exact paths, so a request with a query is not counted under the bare path.
    int requestsFor(const std::string& path) {
        int n = 0;
        for (auto& r : originRequests()) n += r[0] == path;
        return n;
    }

    std::filesystem::path originDir;
    std::unique_ptr<test::ChildProcess> origin;
    std::string originUrl;
    std::shared_ptr<TSlideEngine> engine;
};

TEST_F(LiveSlidesTest, SlidesAreServedResizedAndRefreshedWhenTheOriginChanges) {
    // Half of 320 by 180, so the proportions stay the same.
    Reply r = proxied(originUrl + "/s1.jpg", " --data x=160 --data y=90");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.type, "image/jpeg");
    EXPECT_EQ(sizeOf(r.body).width, 160);
    EXPECT_EQ(sizeOf(r.body).height, 90);
    // The target's own query wins over the request's.
    Reply own = proxied(originUrl + "/s1.jpg?x=32&y=18", " --data x=160");
    EXPECT_EQ(sizeOf(own.body).width, 32);
    EXPECT_EQ(sizeOf(own.body).height, 18);
    // Without a size the origin's bytes come back unchanged, not encoded again.
    EXPECT_TRUE(proxied(originUrl + "/s1.jpg").body == jpegOf(320, 180));

    // Changed after the origin's last answer, as a live encoder changes it.
    const std::string changed = jpegOf(64, 48, 30);
    // HTTP dates have whole seconds. Five seconds ahead makes the file newer than any date the
    // engine can have sent so far.
    setSlide("s1.jpg", changed, ::time(nullptr) + 5);
    EXPECT_TRUE(proxied(originUrl + "/s1.jpg").body == changed);

    auto requests = originRequests();
    // ASSERT, because the checks below index into the list.
    ASSERT_GE(requests.size(), 3u);
    for (auto& q : requests) EXPECT_EQ(q[2], "close") << q[0];
    // Nothing is held yet, so the first request carries the date of Unix time 0. The second
    // carries 1700000000, the time SetUp gave the slide.
    EXPECT_EQ(requests.front()[1], "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(requests[1][1], "Tue, 14 Nov 2023 22:13:20 GMT");  // conditional, from Last-Modified
}

// The order of the cases matters: the second is answered from what the first one left behind. An
// empty bodyHas matches any body.
TEST_F(LiveSlidesTest, ErrorsOfTheOriginAndOfTheRequest) {
    struct Case {
        std::string target, extra;
        int status;
        std::string bodyHas;
    } cases[] = {
        {originUrl + "/fail", "", 500, ""},
        {originUrl + "/fail", "", 404, "500 Internal Server Error"},  // remembered for 20 s
        {originUrl + "/none.jpg", "", 404, ""},
        {originUrl + "/s1.jpg", " --data x=2001", 400, "Image size too large"},
        {originUrl + "/s1.jpg", " --data y=-1", 400, ""},
        {originUrl + "/livestatus.xml", "", 404, "livestatus missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + c.extra);
        Reply r = proxied(c.target, c.extra);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
    }
    // The second request for /fail did not reach the origin. Bad sizes are refused before any
    // fetch, so s1.jpg was not asked for at all.
    EXPECT_EQ(requestsFor("/fail"), 1);
    EXPECT_EQ(requestsFor("/s1.jpg"), 0);

    origin.reset();  // the encoder goes away
    // A slide not asked for before, so no kept copy can answer in place of the failed connection.
    Reply down = proxied(originUrl + "/s2.jpg");
    EXPECT_EQ(down.status, 404);
    // Leaves out the first letter to match "Connect" as well as "connect".
    EXPECT_NE(down.body.find("onnect"), std::string::npos) << down.body;
}

TEST_F(LiveSlidesTest, TargetsOutsideTheLiveLinksAreRefused) {
    const std::string hostPort = originUrl.substr(7);
    // Most of these contain the live host where it does not decide the connection: in the path,
    // after a # or before an @, where it is just a user name. The right host with another scheme
    // or with a user name is refused too.
    for (const std::string& target : {
             std::string("http://127.0.0.2:1/s1.jpg"),
             "HTTP://127.0.0.2:1/x/" + originUrl + "/s1.jpg",
             "https://" + hostPort + "/s1.jpg",
             "file:///etc/passwd#" + originUrl,
             "http://" + hostPort + "@127.0.0.2:1/s1.jpg",
             "http://user@" + hostPort + "/s1.jpg",
             "gopher://" + hostPort + "/s1.jpg",
             std::string("not a url"),
         }) {
        SCOPED_TRACE(target);
        EXPECT_EQ(proxied(target).status, 403);
    }
    // The refusals came from the proxy alone, without a request to the origin.
    EXPECT_TRUE(originRequests().empty());

    // A redirect is not followed, not even back to the live host.
    Reply r = proxied(originUrl + "/redirect");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(requestsFor("/s1.jpg"), 0);
}

TEST_F(LiveSlidesTest, TheMakersPollersKeepTheLiveStatusAndEndWithTheMaker) {
    auto maker = startMaker(originUrl);
    // Three polls have to be in the log before entries 0 and 2 can be read below.
    ASSERT_TRUE(testing::waitUntil([&] { return requestsFor("/livestatus.xml") >= 3; }));
    // Answered with what the pollers stored; without a poller the same target is a 404, as the
    // error test shows.
    Reply r = proxied(originUrl + "/livestatus.xml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "text/xml");
    EXPECT_EQ(r.body, "<live><slide>s1.jpg</slide></live>");
    auto requests = originRequests();
    EXPECT_EQ(requests[0][1], "");  // the first poll asks unconditionally
    EXPECT_FALSE(requests[2][1].empty());

    // The origin keeps running, so polls that went on would still be logged.
    stopAndFree(maker);
    EXPECT_TRUE(pollsStop());
}

TEST_F(LiveSlidesTest, APackagesLiveLinkIsPolledWhileThePackageIsThere) {
    // With no default link, polling can start just from the package's own link.
    auto maker = startMaker("");
    const std::string xml =
        "<video pid='1' length='1'><lastmodified timestamp='1'/><categories><c name='jq:liveLinkUrl'>" + originUrl +
        "</c></categories></video>";
    maker->putPackage("Live.xml", TVodPackagePtr(testing::packageFromText("Live.xml", xml, maker->settingsPtr())));
    maker->commit();
    ASSERT_TRUE(testing::waitUntil([&] { return requestsFor("/livestatus.xml") >= 2; }));
    EXPECT_EQ(proxied(originUrl + "/livestatus.xml").status, 200);

    // Read before the removal, so the wait below ends only after a further pass has finished.
    const int passes = maker->passCount();
    maker->removePackage("Live.xml");
    maker->commit();
    ASSERT_TRUE(testing::waitUntil([&] { return maker->passCount() > passes; }));
    EXPECT_TRUE(pollsStop());
    // With the package gone, its link no longer counts as live either.
    EXPECT_FALSE(maker->isLiveUrl(originUrl));
}

}  // namespace
}  // namespace mosaro
