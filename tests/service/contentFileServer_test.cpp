// The content rules of the service's file servers, and the skin fallback.
#include <gtest/gtest.h>
#include <utime.h>

#include "contentFileServer.h"
#include "publishFixture.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

class ContentFileServerTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        writeFiles({{"content/Inbox/Talk.xml", "<package/>"},
                    {"content/Inbox/Talk.mp4", "video"},
                    {"contentInbox/x.mp4", "guarded elsewhere"},
                    {"_skins/default/index.html", "skin page"},
                    {"_skins/shared.css", "shared"}});
        for (const char* f : {"content/Inbox/Talk.xml", "content/Inbox/Talk.mp4"}) {
            // This is the moment named in the If-Modified-Since header below, so both files count
            // as unchanged since then.
            utimbuf u{1700000000, 1700000000};
            ::utime((dir / f).c_str(), &u);
        }
        web->addVirtualServer(std::make_unique<TVRXFileServer>("/content", (dir / "content").string()));
        // Two servers share "/", the default skin ahead of the common folder. A file missing from
        // the first, such as shared.css, is served by the second.
        web->addVirtualServer(std::make_unique<TVRXFileServer>("/", (dir / "_skins/default").string()));
        web->addVirtualServer(std::make_unique<TVRXFileServer>("/", (dir / "_skins").string()));
        start();
    }
};

TEST_F(ContentFileServerTest, PackageXmlIsNeverCached) {
    const std::string since = "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n";
    // Same file time and same condition as the media file below, yet the package comes back in
    // full with 200, where the media file gets 304.
    RawResponse xml = get("/content/Inbox/Talk.xml", since);
    EXPECT_TRUE(has(xml.statusLine, "200"));
    EXPECT_EQ(xml.body, "<package/>");
    EXPECT_TRUE(has(xml.header("Cache-Control"), "no-cache"));
    RawResponse media = get("/content/Inbox/Talk.mp4", since);
    EXPECT_TRUE(has(media.statusLine, "304"));
    EXPECT_EQ(get("/content/Inbox/Talk.mp4").header("Cache-Control"), "must-revalidate");
}

// "/content" must match as a whole path segment. Were it a bare text prefix, the rest
// "Inbox/x.mp4" appended to the folder path would lead to contentInbox/x.mp4, which does exist on
// disk.
TEST_F(ContentFileServerTest, FolderBoundaryAndSkinFallback) {
    EXPECT_TRUE(has(get("/contentInbox/x.mp4").statusLine, "404"));
    EXPECT_EQ(get("/").body, "skin page");
    EXPECT_EQ(get("/shared.css").body, "shared");
    EXPECT_EQ(get("/shared.css").header("Cache-Control"), "public, must-revalidate");
}

}  // namespace
