// Logins end to end: curl against the web server with the real modules and
// the GSS-API login context, users from a user file of the NTLM mechanism.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "../platform/ntlmUserFile.h"
#include "authModules.h"
#include "serverLog.h"
#include "sspiServerContext.h"
#include "userStores.h"
#include "webserver.h"

// Handed to the spawned curl, so that it inherits the variables naming the NTLM user file and the
// computer.
extern char** environ;

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Registering in a static initializer gets the environment known to googletest before main runs
// the tests, so its SetUp precedes the first fixture. Googletest takes over the object and deletes
// it. The user line reads domain, user, password.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::NtlmUserFile("windows-login-", "TESTHOST:alice:Secret-1\n"));

// Answers each request with its path and the user the login left in authUser, so a test sees from
// the body who was logged in.
class WhoServer : public tvirtualserver {
public:
    WhoServer() : tvirtualserver("/", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string& path) override {
        rs.contentType = "text/plain";
        rs.bodyText = "path=" + path + " user=" + rq.authUser;
        return true;
    }
};

// Status 0 stands for a run that gave no usable output, for example when the pipe or the spawn
// failed.
struct CurlResult {
    int status = 0;
    std::string body;
};

// curl with an argument vector; the last line of its output is the status.
CurlResult runCurl(std::vector<std::string> args) {
    // The fixed options go in front, making "curl" argv[0]. The -w format adds a newline and the
    // status after the body: "path=/a user=alice" arrives as "path=/a user=alice\n200".
    args.insert(args.begin(),
                {"curl", "-sS", "--max-time", "30", "-H", "Connection: Keep-Alive", "-w", "\n%{http_code}"});
    int out[2];
    // Both ends are close-on-exec, so curl keeps only the copy that the dup2 action makes as its
    // standard output.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end before reading; otherwise read would never report the
    // end of the output.
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[4096];
        // The pipe is drained before waitpid. Waiting first could hang, with curl blocked on a
        // full pipe.
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    CurlResult r;
    // The last newline is the one from -w, so a body with newlines of its own is still split in
    // the right place.
    auto nl = text.rfind('\n');
    if (nl == std::string::npos) return r;
    r.status = std::atoi(text.c_str() + nl + 1);
    r.body = text.substr(0, nl);
    return r;
}

class WindowsLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is called from the server's threads, hence the lock around the list.
        setServerLogSink([this](ServerLogLevel, const std::string& line) {
            std::lock_guard<std::mutex> g(logLock);
            logLines.push_back(line);
        });
        admins.add("admin", "Admin-pw");
        web = std::make_unique<TWebserver>();
        // The reference hides the member pointer of the same name for the rest of SetUp.
        TWebserver& web = *this->web;
        web.stopSleepMs = 0;
        web.setPort(0);
        web.addBinding("127.0.0.1");
        // The login context factory, the modules and the site are all in place before the server
        // starts to accept requests.
        web.core().authContextFactory = windowsLoginContextFactory();
        web.addAuthModule(std::make_unique<TBaseAuthModule>("/_1.2/status", admins, "MR Admin Area"));
        web.addAuthModule(
            std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/toc4.json", "/content/"}, "Mosaro"));
        web.addAuthModule(
            std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/_editing"}, "Mosaro Editing"));
        web.addVirtualServer(std::make_unique<WhoServer>());
        web.setActive(true);
        base = "http://127.0.0.1:" + std::to_string(web.core().boundPort());
    }
    void TearDown() override {
        // The server's threads log until it has stopped.
        web.reset();
        // The sink captures this fixture, so it is removed before the fixture goes. The log is
        // then printed without the lock, as the threads that wrote to it have ended.
        setServerLogSink(nullptr);
        if (HasFailure())
            for (auto& l : logLines) std::cerr << "log: " << l << "\n";
    }
    bool logged(const std::string& line) {
        std::lock_guard<std::mutex> g(logLock);
        for (auto& l : logLines)
            if (l == line) return true;
        return false;
    }

    std::mutex logLock;
    std::vector<std::string> logLines;
    TPasswdUserAuth admins;
    std::unique_ptr<TWebserver> web;
    std::string base;
};

// NTLM takes several requests on one connection, which is why runCurl asks for Keep-Alive. The
// user arrives without its domain: "TESTHOST\alice" is reported as "alice". "/content/talk.wmv" is
// covered by the entry "/content/", so that entry works as a prefix.
TEST_F(WindowsLoginTest, NtlmLogsInAndAWrongPasswordIsRefused) {
    for (const char* path : {"/toc4.json", "/content/talk.wmv", "/_editing/whoami"}) {
        CurlResult r = runCurl({"--ntlm", "-u", "TESTHOST\\alice:Secret-1", base + path});
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        EXPECT_EQ(r.body, std::string("path=") + path + " user=alice");
    }
    CurlResult bad = runCurl({"--ntlm", "-u", "TESTHOST\\alice:wrong", base + "/toc4.json"});
    EXPECT_EQ(bad.status, 401);
    // The right password without a domain ends as any failed handshake.
    EXPECT_EQ(runCurl({"--ntlm", "-u", "alice:Secret-1", base + "/toc4.json"}).status, 401);
    EXPECT_TRUE(logged("NTLM Login failed (127.0.0.1)"));
    // Without credentials the guarded path is refused, while a path that no module lists is served
    // to anyone.
    EXPECT_EQ(runCurl({base + "/toc4.json"}).status, 401);
    EXPECT_EQ(runCurl({base + "/open.html"}).status, 200);
}

TEST_F(WindowsLoginTest, NegotiateCarriesNtlmInsideSpnego) {
    // The empty name and password make curl use the default GSS-API credentials. Those come from
    // the inherited user file, whose one entry is alice.
    CurlResult r = runCurl({"--negotiate", "-u", ":", base + "/_editing/whoami"});
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "path=/_editing/whoami user=alice");
}

TEST_F(WindowsLoginTest, BasicOnTheAdminArea) {
    EXPECT_EQ(runCurl({"-u", "admin:Admin-pw", base + "/_1.2/status.xml"}).status, 200);
    EXPECT_EQ(runCurl({"-u", "admin:nope", base + "/_1.2/status"}).status, 401);
    // A Windows login is no admin login.
    EXPECT_EQ(runCurl({"--ntlm", "-u", "TESTHOST\\alice:Secret-1", base + "/_1.2/status"}).status, 401);
}

}  // namespace
}  // namespace mosaro
