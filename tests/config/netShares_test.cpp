// Usershares against the real `net` with a Samba configuration of the
// test's own; skipped where Samba's tools are not installed.
#include "netShares.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../utils/tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

// The shell joins the two lookups with &&, so a system missing either net or testparm gives a
// non-zero status and the tests skip.
bool haveNet() { return std::system("command -v net >/dev/null 2>&1 && command -v testparm >/dev/null 2>&1") == 0; }

class NetSharesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, and gtest then leaves out the test body, so
        // nothing below runs without the tools.
        if (!haveNet()) GTEST_SKIP() << "net and testparm are missing (Debian package samba-common-bin)";
        std::filesystem::create_directories(dir.file("usershares"));
        std::filesystem::create_directories(dir.file("root/content"));
        // The leading 1 of octal 01770 is the sticky bit. Samba wants it on the usershare folder,
        // along with no write access for others, before it accepts shares there.
        std::filesystem::permissions(dir.file("usershares"), std::filesystem::perms(01770));
        for (const char* d : {"lock", "state", "cache", "private"}) std::filesystem::create_directories(dir.file(d));
        // Lock, state, cache and private folders point into the temporary folder so that net works
        // on files of this test rather than on the machine's own Samba data. The [configured]
        // section gives the lookup a share that is not a usershare.
        dir.write("smb.conf", "[global]\n usershare path = " + dir.file("usershares") +
                                  "\n usershare max shares = 10\n usershare owner only = false\n lock directory = " +
                                  dir.file("lock") + "\n state directory = " + dir.file("state") +
                                  "\n cache directory = " + dir.file("cache") +
                                  "\n private dir = " + dir.file("private") + "\n[configured]\n path = /tmp\n");
    }
    TempFolder dir;
};

TEST_F(NetSharesTest, AddLookUpAndDeleteAUsershare) {
    TNetShares shares(dir.file("smb.conf"));
    const std::string root = dir.dir() + "root/";
    EXPECT_FALSE(shares.netShareExists("mr"));
    // The path is passed with an added trailing slash, while the file checked next holds it
    // without one, so the slash has to be dropped on the way.
    ASSERT_TRUE(shares.addNetShare("mr", contentShareRemark("Mosaro"), contentSharePath(root) + "/", kShareLevel502, -1,
                                   kShareTypeDisk, kSharePermissionRead, ""));
    // Read permission shows up as R for S-1-1-0, the SID of Everyone, and guest_ok=n keeps out
    // users who have not logged in.
    EXPECT_EQ(dir.read("usershares/mr"), "#VERSION 2\npath=" + root +
                                             "content\ncomment=Mosaro Content\n"
                                             "usershare_acl=S-1-1-0:R\nguest_ok=n\nsharename=mr\n");
    EXPECT_TRUE(shares.netShareExists("mr"));
    // Share names are compared without regard to case, so a lookup of MR finds mr.
    EXPECT_TRUE(shares.netShareExists("MR"));
    EXPECT_NE(shares.shareInfo("mr").find("comment=Mosaro Content"), std::string::npos);
    // an existing share is not replaced
    EXPECT_FALSE(shares.addNetShare("mr", "other", root, 502, -1, 0, 1, ""));
    EXPECT_TRUE(shares.deleteNetShare("mr"));
    EXPECT_FALSE(shares.netShareExists("mr"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("usershares/mr")));
    // Deleting a share that is already gone reports false rather than success.
    EXPECT_FALSE(shares.deleteNetShare("mr"));
    EXPECT_TRUE(shares.netShareExists("configured"));  // a share of smb.conf counts too
}

TEST_F(NetSharesTest, RefusedRequestsCreateNothing) {
    TNetShares shares(dir.file("smb.conf"));
    const std::string content = dir.dir() + "root/content";
    struct Case {
        const char* why;
        std::string name;
        std::string path;
        int level;
        int type;
        std::string password;
    } cases[] = {
        {"level 3", "mr", content, 3, 0, ""},
        {"not a disk", "mr", content, 502, 1, ""},
        {"a password", "mr", content, 502, 0, "pw"},
        {"empty name", "", content, 502, 0, ""},
        {"slash in name", "a/b", content, 502, 0, ""},
        {"over-long path", "mr", content + "/" + std::string(600, 'x'), 502, 0, ""},
        {"missing folder", "mr", content + "/missing", 2, 0, ""},
    };
    for (const Case& c : cases) {
        // The requests differ in what makes them unacceptable. The folder is checked after every
        // one, so the printed reason names the case that left a file behind.
        EXPECT_FALSE(shares.addNetShare(c.name, "r", c.path, c.level, -1, c.type, 1, c.password)) << c.why;
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("usershares"))) << c.why;
    }
}

TEST(ShareNamesTest, SambaRules) {
    EXPECT_TRUE(isValidShareName("mr"));
    EXPECT_TRUE(isValidShareName("m.r-4_x"));
    for (const char* bad : {"", " ", "a:b", "a\"b", "a,b", "a\tb", "a%b"}) EXPECT_FALSE(isValidShareName(bad)) << bad;
    EXPECT_FALSE(isValidShareName(std::string(81, 'a')));
    // The content folder is appended without doubling the slash that already ends the root.
    EXPECT_EQ(contentSharePath("/srv/mosaro/"), "/srv/mosaro/content");
}

}  // namespace
}  // namespace mosaro
