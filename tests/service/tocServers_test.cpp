// TOC texts and the folder tree over HTTP.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "publishFixture.h"
#include "contentTestSupport.h"
#include "contentWatcher.h"
#include "tocServers.h"
#include "xmlMaker.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

// Runs a real maker and folder watcher over a temporary content folder and serves their store over
// HTTP. The store belongs to the maker, so the pointer is good only until the maker is freed in
// TearDown.
class TocServersTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        // 22:13:20.5 GMT on 14 November 2023. The half second matters: HTTP dates carry whole
        // seconds, so a server comparing milliseconds would find its own Last-Modified outdated
        // and never answer 304.
        clock.set(UtcUnixMillis(1700000000500));
        content = dir / "content";
        // a/b also creates a, which gives four folders to list. The .files folder and the .PART
        // folder with its child z are there to be left out of the tree.
        for (const char* d : {"Inbox", "a/b", "a/b c", "x.files", "y.PART/z"})
            std::filesystem::create_directories(content / d);
        // The tree is the folder list the watcher keeps in the maker's store.
        auto settings = std::make_shared<TContentSettings>();
        settings->contentFolder = content.string() + "/";
        maker = new TXmlMaker(settings, clock);
        watcher = new TLocalFileWatcher(*maker);
        watcher->start();
        store = &maker->store();
        // The watcher fills the folder list by itself after start, so a test that ran before the
        // first scan would see an empty tree.
        EXPECT_TRUE(mosaro::testing::waitUntil([&] { return watcher->scansDone() > 0; }));
        // tocV3 is deliberately not set, though /toc3.xml is served below: it stands for a TOC
        // that was not built.
        store->setToc(tocV2, "<toc2/>");
        store->setToc(tocV3Admin, "<admin/>");
        store->setToc(tocPodJson, "pod(1);");
        // Folder texts are set between a begin and an end call. Inbox alone gets one, in the form
        // of a bare JSON object; the server adds the array brackets.
        store->beginFolderPass();
        store->setFolderText("Inbox", "{\"pid\": \"1\"}");
        store->endFolderPass();
        web->addVirtualServer(std::make_unique<TTocServer>("/toc2.xml", tocV2, *store));
        web->addVirtualServer(std::make_unique<TTocServer>("/toc3.xml", tocV3, *store));
        web->addVirtualServer(std::make_unique<TTocServer>("/pod.js", tocPodJson, *store));
        web->addVirtualServer(std::make_unique<TTocServer>("/_1.2/toc-admin.xml", tocV3Admin, *store));
        // Quotes and angle brackets in the link and the server name would break the JSON if they
        // were pasted in unescaped.
        TToc4Settings s{content.string(), "http://h/<\"x\">", "f", "m", "My \"Server\""};
        // This server's time is fixed at 22:15:00 GMT, apart from the manual clock. The FolderTree
        // test sends that same second as its If-Modified-Since date.
        web->addVirtualServer(std::make_unique<TToc4Server>(
            "/toc4.json", *store, [this] { return UtcUnixMillis(1700000100000); }, s));
        start();
    }
    void TearDown() override {
        // The watcher was built on the maker, so it has to stop first; otherwise a scan could
        // still reach a freed maker.
        watcher->stopAndFree(true, 5000);
        maker->stopAndFree(true, 5000);
        PublishTest::TearDown();
    }
    // Until the watcher has listed the folder.
    bool listed(const std::string& folder) {
        return mosaro::testing::waitUntil([&] { return store->folderList()->count(folder) > 0; });
    }
    ManualClock clock;
    TXmlMaker* maker = nullptr;
    TLocalFileWatcher* watcher = nullptr;
    TXmlStore* store = nullptr;
    std::filesystem::path content;
};

TEST_F(TocServersTest, TocWithConditionalRequests) {
    RawResponse r = get("/toc2.xml");
    EXPECT_TRUE(has(r.statusLine, "200"));
    EXPECT_EQ(r.body, "<toc2/>");
    EXPECT_EQ(r.header("Content-Type"), "text/xml");
    EXPECT_EQ(r.header("Cache-Control"), "public, must-revalidate");
    const std::string lastModified = r.header("Last-Modified");
    EXPECT_EQ(lastModified, "Tue, 14 Nov 2023 22:13:20 GMT");

    RawResponse again = get("/toc2.xml", "If-Modified-Since: " + lastModified + "\r\n");
    EXPECT_TRUE(has(again.statusLine, "304"));
    EXPECT_TRUE(again.body.empty());

    // Moves the next change to 22:13:22, a later whole second. Without this step the new text
    // would carry the date the client already has and be answered with 304.
    clock.advance(2000);
    store->setToc(tocV2, "<toc2 changed=\"1\"/>");
    EXPECT_TRUE(has(get("/toc2.xml", "If-Modified-Since: " + lastModified + "\r\n").statusLine, "200"));

    EXPECT_EQ(get("/pod.js").header("Content-Type"), "text/javascript");
    // Never built: 404.
    EXPECT_TRUE(has(get("/toc3.xml").statusLine, "404"));
    // Only the exact path.
    EXPECT_TRUE(has(get("/toc2.xmlx").statusLine, "404"));
    // The admin TOC is kept out of shared caches.
    EXPECT_EQ(get("/_1.2/toc-admin.xml").header("Cache-Control"), "private, must-revalidate");
}

TEST_F(TocServersTest, FolderTree) {
    RawResponse r = get("/toc4.json");
    ASSERT_TRUE(has(r.statusLine, "200"));
    EXPECT_EQ(r.header("Content-Type"), "text/json");
    EXPECT_NE(r.header("Cache-Control").find("private"), std::string::npos);
    nlohmann::json tree = nlohmann::json::parse(r.body);
    EXPECT_EQ(tree["httpLink"], "http://h/<\"x\">");
    EXPECT_EQ(tree["serverName"], "My \"Server\"");
    const auto& folders = tree["folders"];
    EXPECT_EQ(folders.size(), 4u);  // Inbox, a, a/b, a/b c; never .files or .PART
    // The level counts the slashes in the path: 1 for a/b, 0 for Inbox. In the id both slashes and
    // spaces turn into underscores, so a/b c becomes a_b_c.
    EXPECT_EQ(folders["a/b"]["level"], 1);
    EXPECT_EQ(folders["a/b"]["topLevel"], false);
    EXPECT_EQ(folders["a/b"]["name"], "b");
    EXPECT_EQ(folders["a/b"]["id"], "a_b");
    EXPECT_EQ(folders["a/b c"]["id"], "a_b_c");
    EXPECT_EQ(folders["Inbox"]["topLevel"], true);
    EXPECT_EQ(folders["Inbox"]["level"], 0);

    EXPECT_TRUE(has(get("/toc4.json", "If-Modified-Since: Tue, 14 Nov 2023 22:15:00 GMT\r\n").statusLine, "304"));
}

TEST_F(TocServersTest, OneFolder) {
    // The date lies years after the content, so by date alone this request would earn a 304.
    RawResponse inbox = get("/toc4.json?f=Inbox", "If-Modified-Since: Tue, 14 Nov 2030 22:15:00 GMT\r\n");
    EXPECT_TRUE(has(inbox.statusLine, "200"));  // never 304 with f
    EXPECT_EQ(inbox.body, "[{\"pid\": \"1\"}]");
    RawResponse nope = get("/toc4.json?f=Nope");
    EXPECT_EQ(nope.body, "[]");
    // An unknown folder is no error: it gives an empty array, dated at time zero.
    EXPECT_EQ(nope.header("Last-Modified"), "Thu, 01 Jan 1970 00:00:00 GMT");
}

// Run as "nobody" (root opens every folder): a folder the service may not
// open hides itself only, not the folders listed after it.
TEST_F(TocServersTest, UnreadableFolderHidesOnlyItself) {
    if (::getuid() == 0) {
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is needed";
        // Resolved here because in the command line /proc/self would mean the process that opens
        // it, not this test program.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The child runs this one test under uid 65534. Its getuid is not 0, so it passes over
        // this branch and does not start another child.
        const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
                                    "' --gtest_filter=TocServersTest.UnreadableFolderHidesOnlyItself >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the same test as nobody failed";
        return;
    }
    std::filesystem::create_directories(content / "locked");
    std::filesystem::permissions(content / "locked", std::filesystem::perms::none);
    // A directory is read in an order the file system chooses, not in order of creation. Forty
    // siblings make it likely that some come after the locked one, where a listing that gave up
    // would lose them.
    for (int i = 0; i < 40; ++i) std::filesystem::create_directories(content / ("s" + std::to_string(i)));
    ASSERT_TRUE(listed("s39"));
    RawResponse r = get("/toc4.json");
    // Restored before the next assertion can leave the test, since a recursive delete has to open
    // the folder.
    std::filesystem::permissions(content / "locked", std::filesystem::perms::owner_all);
    ASSERT_TRUE(has(r.statusLine, "200"));
    const auto folders = nlohmann::json::parse(r.body)["folders"];
    EXPECT_FALSE(folders.contains("locked"));
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(folders.contains("s" + std::to_string(i))) << i;
}

TEST(FolderAccess, ModeBitsForMappedAndUnknownUsers) {
    namespace fs = std::filesystem;
    fs::path d = fs::temp_directory_path() / ("mosaro-acc-" + std::to_string(::getpid()));
    fs::create_directories(d / "open");
    fs::create_directories(d / "closed");
    // Mode 0705: the owner and others may list, the group may not. The closed folder below gets
    // 0700.
    fs::permissions(d / "open", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(d / "closed", fs::perms::owner_all);
    // "nobody" exists on every Debian system and owns neither folder.
    EXPECT_TRUE(userMayListFolder("nobody", (d / "open").string()));
    EXPECT_FALSE(userMayListFolder("DOM\\nobody", (d / "closed").string()));
    EXPECT_FALSE(userMayListFolder("no-such-user-here", (d / "closed").string()));
    // Mode 0700 does not hold back root, whether or not root owns the folder.
    EXPECT_TRUE(userMayListFolder("root", (d / "closed").string()));
    fs::remove_all(d);
}

TEST(FolderAccess, NamedAclEntriesCountUnderTheMask) {
    if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl (package acl) is needed";
    namespace fs = std::filesystem;
    fs::path d = fs::temp_directory_path() / ("mosaro-acl-" + std::to_string(::getpid()));
    fs::create_directories(d / "denied");
    fs::create_directories(d / "granted");
    fs::permissions(d / "denied", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(d / "granted", fs::perms::owner_all);
    // "nobody" is named: its entry decides, not the others' bits.
    ASSERT_EQ(std::system(("setfacl -m u:nobody:--- '" + (d / "denied").string() + "'").c_str()), 0);
    // setfacl also recomputes the mask from the entries, here to r-x, so the grant takes full
    // effect although the plain mode was 0700.
    ASSERT_EQ(std::system(("setfacl -m u:nobody:r-x '" + (d / "granted").string() + "'").c_str()), 0);
    EXPECT_FALSE(userMayListFolder("nobody", (d / "denied").string()));
    EXPECT_TRUE(userMayListFolder("nobody", (d / "granted").string()));
    // This user has no entry of its own, so the others' r-x applies; the mask does not limit
    // others.
    EXPECT_TRUE(userMayListFolder("no-such-user-here", (d / "denied").string()));  // others may
    // A mask without r limits the named entry.
    ASSERT_EQ(std::system(("setfacl -m m::--x '" + (d / "granted").string() + "'").c_str()), 0);
    EXPECT_FALSE(userMayListFolder("nobody", (d / "granted").string()));
    fs::remove_all(d);
}

}  // namespace
