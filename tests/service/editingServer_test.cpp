// The editing interface over HTTP for a user logged in with NTLM (curl
// --ntlm), against accounts of nss_wrapper files and ACLs set with setfacl.
// The name service is swapped at process start, so the HTTP tests run in a
// child of this test program with the wrapper preloaded.
#include "editingServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "../platform/ntlmUserFile.h"
#include "../utils/commandOutput.h"
#include "authModules.h"
#include "publishFixture.h"
#include "sspiServerContext.h"

namespace mosaro {
namespace {

// Made during static initialization, so it is registered before the tests run. googletest owns the
// environment from then on, so it must not be deleted here. Domain, user and password have to
// match the login that curl() in EditingOverHttp sends.
const auto* const kUsers =
    ::testing::AddGlobalTestEnvironment(new testing::NtlmUserFile("editing-", "TESTHOST:alice:Secret-1\n"));

// The library path of a 64-bit x86 Debian or Ubuntu. Where it is not readable the parent test
// skips.
constexpr const char* kWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Lines in passwd(5) form: name, password, uid, gid, full name, home and shell. Alice's full name
// field goes on after a comma, so that whoami can be seen to show just "Alice Liddell".
std::string passwdFile() {
    std::string out =
        "root:x:0:0:root:/root:/bin/bash\n"
        "alice:x:20001:20001:Alice Liddell,Room 1:/home/alice:/bin/sh\n"
        "bob:x:20002:20002:Bob:/home/bob:/bin/sh\n"
        "Administrator:x:20003:20003::/:/bin/sh\n";
    // Whoever runs the tests owns the files they make.
    if (::getuid() != 0)
        out += "owner:x:" + std::to_string(::getuid()) + ":" + std::to_string(::getgid()) + "::/:/bin/sh\n";
    // Gives user01 with uid 21001 up to user12 with uid 21012. Twelve are needed because the
    // search test expects a list cut off at ten. Their primary group is alice's, 20001.
    for (int i = 1; i <= 12; ++i) {
        const std::string n = (i < 10 ? "user0" : "user") + std::to_string(i);
        out += n + ":x:" + std::to_string(21000 + i) + ":20001::/:/bin/sh\n";
    }
    return out;
}

// Has to agree with passwdFile(), which adds the "owner" line just when the tests do not run as
// root.
std::string ownerName() { return ::getuid() == 0 ? "root" : "owner"; }
// The same for the group: kGroupFile has an "ownergroup" line unless the process runs with gid 0.
std::string ownerGroupName() { return ::getgid() == 0 ? "root" : "ownergroup"; }

// alice belongs to editors and to the TESTDOM group through the member lists, but to the group
// alice through her primary gid. The backslash and the quote in two names test how groups are
// classified and how JSON is escaped.
const std::string kGroupFile =
    (::getgid() == 0 ? std::string() : "ownergroup:x:" + std::to_string(::getgid()) + ":\n") +
    "root:x:0:\n"
    "alice:x:20001:\n"
    "bob:x:20002:\n"
    "editors:x:20010:alice,bob\n"
    "Administrators:x:20011:Administrator\n"
    "TESTDOM\\Admins Team:x:20012:alice\n"
    "say\"hi:x:20013:\n";

// Runs the HTTP tests below in a child with the wrapper's accounts (without
// deep binding, which the sanitizers refuse; the login libraries' own leaks
// and the wrapper's own locking would fail the child in a sanitizer build).
TEST(EditingServer, OverHttpWithWrappedAccounts) {
    // Set in the child, so a child run without the filter cannot start a further child.
    if (std::getenv("NSS_WRAPPER_PASSWD")) GTEST_SKIP() << "this is the child";
    if (::access(kWrapper, R_OK) != 0) GTEST_SKIP() << "libnss-wrapper is needed";
    if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl (package acl) is needed";
    namespace fs = std::filesystem;
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path d = fs::temp_directory_path() / ("mosaro-nss-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::ofstream(d / "passwd") << passwdFile();
    std::ofstream(d / "group") << kGroupFile;
    std::ofstream(d / "tsan.supp") << "mutex:libnss_wrapper.so\n";  // its own locking, not ours
    // The link gives the full path of this program whatever the working directory or argv[0], so
    // the child is the same build.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The loader reads LD_PRELOAD when a process starts, so it has to be on the child's command
    // line and cannot be set from within. The assignments hold for this one command, and the
    // single quotes keep each path one word for the shell.
    const std::string command = std::string("LD_PRELOAD=") + kWrapper + " NSS_WRAPPER_PASSWD='" +
                                (d / "passwd").string() + "' NSS_WRAPPER_GROUP='" + (d / "group").string() +
                                "' NSS_WRAPPER_DISABLE_DEEPBIND=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 "
                                "TSAN_OPTIONS=suppressions='" +
                                (d / "tsan.supp").string() + "' '" + self + "' --gtest_filter='EditingOverHttp.*' > '" +
                                (d / "out").string() + "' 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream in(d / "out");
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    // The output is already in memory, so the folder can go before the results are checked.
    fs::remove_all(d);
    EXPECT_EQ(rc, 0) << output;
    // An exit code of 0 is not enough: a filter that matches nothing and tests that are skipped
    // also give 0. The number has to follow when a test is added to or taken from EditingOverHttp.
    EXPECT_NE(output.find("[  PASSED  ] 4 tests"), std::string::npos) << output;
}

// Without a module in front, the server itself keeps callers without a
// Windows login out; whoami answers them empty.
class EditingWithoutLogin : public test::PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        web->addVirtualServer(std::make_unique<TEditingServer>("/_editing", (dir / "content").string(), "TESTHOST"));
        start();
    }
};

// The spaces around each status make it match as a whole word of the status line. Known paths
// answer 403 without a login, while an unknown or missing name below the prefix is a 400.
TEST_F(EditingWithoutLogin, OnlyWhoAmIAnswersAndItAnswersEmpty) {
    struct Case {
        const char* path;
        const char* status;
    } cases[] = {{"/_editing/whoami", " 200 "},
                 {"/_editing/vidpermissions?path=x", " 403 "},
                 {"/_editing/searchusers?search=a", " 403 "},
                 {"/_editing/other", " 400 "},
                 {"/_editing", " 400 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RawResponse r = get(c.path);
        EXPECT_TRUE(has(r.statusLine, c.status)) << r.statusLine;
        // rfind with position 0 tests for a prefix, so a charset after the type does no harm. The
        // std::string makes the comparison one of text, not of pointers.
        EXPECT_EQ(
            r.header("Content-Type").rfind(c.status == std::string(" 200 ") ? "application/json" : "text/html", 0), 0u);
    }
    EXPECT_EQ(get("/_editing/whoami").body, "");
    // The prefix has to end at a path boundary. This request does not reach the editing server, so
    // it gets 404 and not that server's 400.
    EXPECT_TRUE(has(get("/_editingX/whoami").statusLine, " 404 "));
}

// Runs the whole way of a request: curl logs in, the module in front demands a user name, and the
// editing server answers from the wrapped accounts and the files in content.
class EditingOverHttp : public test::PublishTest {
protected:
    void SetUp() override {
        if (!std::getenv("NSS_WRAPPER_PASSWD"))
            GTEST_SKIP() << "runs in the child of EditingServer.OverHttpWithWrappedAccounts";
        PublishTest::SetUp();
        content = dir / "content";
        writeFile(content / "Inbox" / "Talk.xml", "<video/>");
        web->core().authContextFactory = windowsLoginContextFactory();
        // With this module a request without a login ends in 401, where EditingWithoutLogin gets
        // the server's own 403.
        web->addAuthModule(
            std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/_editing"}, "Mosaro Editing"));
        web->addVirtualServer(std::make_unique<TEditingServer>("/_editing", content.string(), "TESTHOST"));
        start();
    }
    // curl with the NTLM login; the status after the body.
    std::string curl(const std::string& pathAndQuery,
                     const std::string& login = "--ntlm -u 'TESTHOST\\alice:Secret-1'") {
        // The status follows the body after a space, as in "{} 200". --noproxy keeps a proxy from
        // the environment out of the way. The URL stands in single quotes for the shell, so
        // pathAndQuery must not contain one.
        return testing::commandOutput("curl -s -m 20 --noproxy '*' " + login +
                                      " -w ' %{http_code}' 'http://127.0.0.1:" + std::to_string(port) + pathAndQuery +
                                      "'");
    }
    // Cuts the last four characters, " 200", off the reply and parses the rest. When curl gets no
    // answer it writes " 000", so the reply still has four characters to cut. A body that is not
    // JSON makes parse throw, which fails the test.
    nlohmann::json json(const std::string& pathAndQuery) {
        std::string reply = curl(pathAndQuery);
        EXPECT_EQ(reply.substr(reply.size() - 4), " 200") << reply;
        return nlohmann::json::parse(reply.substr(0, reply.size() - 4));
    }
    // ASSERT leaves just this helper, so the caller goes on after a failed setfacl.
    void setfacl(const std::string& spec, const std::filesystem::path& file) {
        ASSERT_EQ(std::system(("setfacl -m '" + spec + "' '" + file.string() + "'").c_str()), 0) << spec;
    }
    std::filesystem::path content;
};

TEST_F(EditingOverHttp, WhoAmIShowsTheCallerAndTheirGroups) {
    nlohmann::json me = json("/_editing/whoami");
    EXPECT_EQ(me["username"], "alice");
    EXPECT_EQ(me["remoteIP"], "127.0.0.1");
    EXPECT_EQ(me["fullName"], "Alice Liddell");
    EXPECT_EQ(me["domain"], "TESTHOST");
    EXPECT_EQ(me["domainController"], "");
    // Found through the primary gid, the next two through the member lists.
    EXPECT_EQ(me["groups"]["alice"], "local");
    EXPECT_EQ(me["groups"]["editors"], "local");
    EXPECT_EQ(me["groups"]["TESTDOM\\Admins Team"], "local");  // a local user's groups are all local
    EXPECT_FALSE(me["groups"].contains("bob"));

    // Without credentials the module refuses; with them an unknown name reaches the server and
    // gets its 400.
    EXPECT_NE(curl("/_editing/whoami", "").find(" 401"), std::string::npos);
    EXPECT_NE(curl("/_editing/other").find(" 400"), std::string::npos);
}

TEST_F(EditingOverHttp, PermissionsComeFromTheOwnerAndTheAcl) {
    const auto file = content / "Inbox" / "Talk.xml";
    // Has to come before setfacl: once a file has an ACL mask, chmod changes the mask in place of
    // the owning group's entry. 0640 gives the RW, R and empty rows for owner, group and Everyone
    // below.
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    // 20002 is bob and 20010 is editors. 29999 has no account, so its row shows the bare number
    // with an empty domain and type "unknown". setfacl also sets the mask to the union of the
    // group entries and named users, here rw, which leaves bob his RW.
    setfacl("u:20002:rw,g:20010:r,u:29999:r", file);
    nlohmann::json p = json("/_editing/vidpermissions?path=Inbox/Talk");
    EXPECT_EQ(p["success"], true);
    EXPECT_EQ(p["owner"], ownerName());
    EXPECT_EQ(p["ownerDomain"], "TESTHOST");
    auto row = [](const nlohmann::json& r) {
        return r["type"].get<std::string>() + " " + r["permission"].get<std::string>() + " " +
               r["username"].get<std::string>() + "@" + r["domain"].get<std::string>() + " " +
               r["objectType"].get<std::string>();
    };
    std::vector<std::string> rows;
    for (const auto& r : p["records"]) rows.push_back(row(r));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"allow RW " + ownerName() + "@TESTHOST user", "allow RW bob@TESTHOST user",
                                        "allow R 29999@ unknown", "allow R " + ownerGroupName() + "@TESTHOST group",
                                        "allow R editors@TESTHOST group", "allow  Everyone@ group"}));

    // The mask limits the named entries and the owning group.
    setfacl("m::r", file);
    // bob's entry is still rw, but rw limited by a mask of r leaves R. Row 1 is bob because the
    // owner comes first.
    p = json("/_editing/vidpermissions?path=Inbox/Talk");
    EXPECT_EQ(row(p["records"][1]), "allow R bob@TESTHOST user");
}

TEST_F(EditingOverHttp, OnlyFilesInsideTheContentFolderAreShown) {
    writeFile(dir / "secret.xml", "<x/>");
    // The two links lie inside the content folder; what counts is where they lead. out.xml ends
    // outside and is refused, in.xml stays inside and is shown.
    std::filesystem::create_symlink(dir / "secret.xml", content / "Inbox" / "out.xml");
    std::filesystem::create_symlink(content / "Inbox" / "Talk.xml", content / "in.xml");
    for (const char* path :
         {"../secret", "Inbox/../../secret", "Inbox/out", "Inbox\\..\\..\\secret", "Missing", "/etc/passwd", "Inbox"}) {
        SCOPED_TRACE(path);
        // Refusals come with status 200 and one and the same message, so the reply does not tell a
        // missing file from one outside the folder.
        EXPECT_EQ(json(std::string("/_editing/vidpermissions?path=") + path),
                  nlohmann::json::parse("{\"success\": false, \"message\": \"file not found\"}"));
    }
    EXPECT_EQ(json("/_editing/vidpermissions?path=in")["success"], true);  // a link that stays inside
}

TEST_F(EditingOverHttp, SearchListsUsersAndGroups) {
    nlohmann::json adm = json("/_editing/searchusers?search=adm");
    // Users come first, then domain groups, then local groups. A backslash in the name makes a
    // group a domainGroup, and "adm" finds it although the name starts with TESTDOM.
    EXPECT_EQ(adm, nlohmann::json::parse("{\"matches\": [{\"name\": \"Administrator\", \"type\": \"user\"},"
                                         "{\"name\": \"TESTDOM\\\\Admins Team\", \"type\": \"domainGroup\"},"
                                         "{\"name\": \"Administrators\", \"type\": \"localGroup\"}]}"));
    // Upper case finds the lower-case names, and of the twelve matches the first ten are returned.
    nlohmann::json users = json("/_editing/searchusers?search=USER");
    ASSERT_EQ(users["matches"].size(), 10u);
    EXPECT_EQ(users["matches"][0]["name"], "user01");
    EXPECT_EQ(users["matches"][9]["name"], "user10");
    EXPECT_EQ(json("/_editing/searchusers?search=say")["matches"][0]["name"], "say\"hi");
    EXPECT_EQ(json("/_editing/searchusers?search=nobody-here"), nlohmann::json::parse("{\"matches\": []}"));
}

}  // namespace
}  // namespace mosaro
