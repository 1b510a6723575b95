// Package include pages, the login document and the helper's status reply.
#include <gtest/gtest.h>

#include "exceptions.h"
#include "helperStatusServer.h"
#include "includePageServer.h"
#include "loginPageServer.h"
#include "publishFixture.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

class PageServersTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        writeFile(dir / "templates/quorvinclude.html", "<h1>$title</h1><p>$description</p>$title|$pid|$length");
        // Stands in for the package store. The key is the request path up to the .files folder,
        // with %20 not decoded and a slash at the end; the www_res path has to give the same key.
        // The exception for other keys becomes a 404.
        auto lookup = [this](const std::string& key, TSimplePackageDetails& d) {
            keys.push_back(key);
            if (key != "/content/Inbox/Talk%20one.mp4.files/") throw CollectionElementMissingException("missing");
            // The texts hold markup characters, so that each inserted value shows whether it was
            // escaped.
            d.pid = "<script>&\"";
            d.title = "A&B";
            d.comment = "<b>";
            d.length = 75;
        };
        web->addVirtualServer(std::make_unique<THelperStatusServer>("/helperstatus.json"));
        web->addVirtualServer(std::make_unique<TQuorvIncludeServer>((dir / "templates").string(), lookup));
        web->addVirtualServer(std::make_unique<TVRXLoginPageServer>());
        start();
    }
    std::vector<std::string> keys;
};

TEST_F(PageServersTest, IncludePage) {
    RawResponse plain = get("/content/Inbox/Talk%20one.mp4.files/quorvinclude.html");
    RawResponse res = get("/content/Inbox/Talk%20one.mp4.files/www_res/quorvinclude.html");
    EXPECT_TRUE(has(plain.statusLine, "200"));
    EXPECT_EQ(plain.body, res.body);
    // The text after the last bar is taken from the reply itself, so the form of the length is
    // left open here. The next check makes sure that $length was replaced.
    EXPECT_EQ(plain.body, "<h1>A&amp;B</h1><p>&lt;b&gt;</p>A&amp;B|&lt;script&gt;&amp;&quot;|" +
                              std::string(plain.body.substr(plain.body.rfind('|') + 1)));
    EXPECT_FALSE(has(plain.body, "$length"));
    EXPECT_TRUE(has(get("/content/Other.mp4.files/quorvinclude.html").statusLine, "404"));
    // Other case: not an include page.
    EXPECT_TRUE(has(get("/content/Inbox/Talk%20one.mp4.files/QuorvInclude.html").statusLine, "404"));
}

TEST_F(PageServersTest, LoginDocument) {
    RawResponse r = get("/login.xml");
    EXPECT_TRUE(r.body.rfind("<!DOCTYPE login SYSTEM \"", 0) == 0);
    EXPECT_TRUE(has(r.body, "/dtd/login.dtd\"><login> <user id=\"1\">"));
    EXPECT_TRUE(has(r.body, "url=\"http://h:2510/toc2.xml\""));
    // The login document also answers on another path when the query has clientVersion and a khash
    // that is not empty.
    EXPECT_TRUE(has(get("/foo?clientVersion=1&khash=x").body, "<login>"));
    EXPECT_TRUE(has(get("/foo?clientVersion=1&khash=").statusLine, "404"));

    RawClient c(port);
    // Sent raw to choose the Host header freely. The header goes into the document's URL, so its
    // quotes and angle brackets have to arrive as entities.
    c.send("GET /login.xml HTTP/1.1\r\nHost: h\"><x y=\"\r\nConnection: close\r\n\r\n");
    RawResponse evil = c.read(false);
    EXPECT_FALSE(has(evil.body, "h\"><x"));
    EXPECT_TRUE(has(evil.body, "url=\"http://h&quot;&gt;&lt;x y=&quot;/toc2.xml\""));
}

TEST_F(PageServersTest, HelperStatus) {
    // A query does not matter, but the path has to match exactly, as the last check shows.
    RawResponse r = get("/helperstatus.json?x=1");
    EXPECT_EQ(r.body, "{\"status\": \"ok\"}");
    EXPECT_EQ(r.header("Content-Type"), "text/json");
    EXPECT_TRUE(has(r.header("Cache-Control"), "no-cache"));
    EXPECT_TRUE(has(get("/helperstatus.jsonx").statusLine, "404"));
}

}  // namespace
