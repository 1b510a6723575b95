/*
 * Runs a service application inside the test process: switches and renames, foreground runs, runs
 * under systemd, and installing and uninstalling. Each run needs an argv that stays alive, a
 * TService with its handlers set, and addModule before run(), whose result is the exit code.
 * Handlers record calls, post a stop or throw, and the tests then compare the recorded calls, the
 * messages on a socket or the unit files on disk. The settings for systemd mode travel in
 * environment variables, which are set before the application is built.
 */
#include "serviceApplication.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <thread>

#include "exceptions.h"
#include "pidFileServiceManager.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> args(std::initializer_list<const char*> a) {
    // The program path takes index 0 as in a real argv, so the words under test start at index 1.
    std::vector<std::string> v = {"/opt/mosaro4/Mosaro4"};
    for (const char* s : a) v.emplace_back(s);
    return v;
}

// Owns the strings that argv points into, so text must not change while argv is in use, and a copy
// would still point into the strings of the source. There is no closing null pointer: readers must
// go by argc().
struct AppArgs {
    std::vector<std::string> text;
    std::vector<const char*> argv;
    explicit AppArgs(std::vector<std::string> t) : text(std::move(t)) {
        for (const std::string& s : text) argv.push_back(s.c_str());
    }
    int argc() const { return static_cast<int>(argv.size()); }
};

TEST(ServiceSwitches, NeedADashOrSlashAndIgnoreCase) {
    struct {
        std::vector<std::string> a;
        const char* word;
        bool found;
    } cases[] = {
        {args({"/INSTALL"}), "INSTALL", true},
        {args({"-Install"}), "INSTALL", true},
        {args({"/install", "/silent"}), "SILENT", true},
        {args({"install"}), "INSTALL", false},
        {args({"/installx"}), "INSTALL", false},
        {args({"/"}), "INSTALL", false},
        {args({"/uninstall"}), "INSTALL", false},
        {{"/INSTALL"}, "INSTALL", false},  // the program's own name is no switch
    };
    for (const auto& c : cases) EXPECT_EQ(hasSwitch(c.a, c.word), c.found) << c.a.back();
}

TEST(ServiceSwitches, RenameTakesTheLastValueThatIsNoSwitch) {
    // In the row "/name", "/displayname", "X" the word after "/name" starts with a slash, so it is
    // not taken as the name. It is then read as a switch of its own and takes X, which leaves the
    // name at its default.
    struct {
        std::vector<std::string> a;
        const char* name;
        const char* display;
    } cases[] = {
        {args({}), "mosaro4", "Mosaro 4"},
        {args({"/name", "copy2", "/displayname", "Mosaro copy"}), "copy2", "Mosaro copy"},
        {args({"/NAME", "a", "/Name", "b"}), "b", "Mosaro 4"},
        {args({"/name", "/displayname", "X"}), "mosaro4", "X"},
        {args({"/name", "a", "", "/name", "b"}), "a", "Mosaro 4"},  // the walk ends at an empty argument
        {args({"-name", "a"}), "mosaro4", "Mosaro 4"},
    };
    for (const auto& c : cases) {
        TService m("mosaro4", "Mosaro 4");
        applyServiceRename(c.a, m);
        EXPECT_EQ(m.name(), c.name);
        EXPECT_EQ(m.displayName(), c.display);
    }
}

// The handlers capture this recorder by address, so it must still exist whenever the service it is
// hooked to runs.
struct Recorder {
    std::vector<std::string> calls;
    void hook(TService& m, bool startResult) {
        // The start result goes back through the reference, not as a return value; false is how a
        // handler refuses the start.
        m.onStart = [this, startResult](TService&, bool& started) {
            calls.push_back("start");
            started = startResult;
        };
        m.onStop = [this](TService&, bool& stopped) {
            calls.push_back("stop");
            stopped = true;
        };
    }
};

TEST(ServiceApplication, ForegroundRefusedStartGoesStraightToStop) {
    AppArgs a(args({}));
    TServiceApplication app(a.argc(), a.argv.data());
    TService m("mosaro4", "Mosaro 4");
    Recorder r;
    r.hook(m, false);
    app.addModule(m);
    // The refusal becomes exit code 1 and run() returns without any signal, yet the stop handler
    // is still called once.
    EXPECT_EQ(app.run(), 1);
    EXPECT_TRUE(app.foregroundMode());
    EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "stop"}));
}

TEST(ServiceApplication, NoModuleEndsAtOnce) {
    AppArgs a(args({}));
    TServiceApplication app(a.argc(), a.argv.data());
    EXPECT_EQ(app.run(), 0);
}

// Ctrl-C and SIGTERM end a foreground run through the stop handler.
TEST(ServiceApplication, ForegroundRunEndsOnSignals) {
    for (int sig : {SIGTERM, SIGINT}) {
        AppArgs a(args({"/name", "fg"}));
        TServiceApplication app(a.argc(), a.argv.data());
        TService m("mosaro4", "Mosaro 4");
        // The rename hangs on beforeInstall. This run installs nothing but still expects the name
        // "fg" below, so the hook has to run in the foreground too.
        m.beforeInstall = [&](TService& s) { applyServiceRename(app.arguments(), s); };
        Recorder r;
        r.hook(m, true);
        app.addModule(m);
        // A signal that came before the application handles it would by default end the whole test
        // process, hence the delay ahead of it.
        std::thread sender([sig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(::getpid(), sig);
        });
        EXPECT_EQ(app.run(), 0);
        sender.join();
        EXPECT_EQ(m.name(), "fg");
        EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "stop"}));
    }
}

// Stands in for the manager's end of the notify socket. It is bound in the constructor, so
// messages sent during a run queue up and can be read afterwards.
class NotifySocket {
public:
    NotifySocket() {
        // The process id keeps test processes that run side by side apart. A file left under the
        // same name is removed first, because bind fails on a path that exists.
        path = (fs::temp_directory_path() / ("notify-" + std::to_string(getpid()))).string();
        ::unlink(path.c_str());
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed structure supplies the
        // terminator.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // If a message is missing, recv gives up after 5 seconds and receive() returns an empty
        // string, so the test fails instead of hanging.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string receive() {
        char buf[4096];
        // On a datagram socket one recv takes one whole message, so each call yields one
        // notification.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    std::string path;
    int fd;
};

// Under systemd the service tells the manager each step over NOTIFY_SOCKET.
TEST(ServiceApplication, ServiceModeNotifiesTheManager) {
    NotifySocket sock;
    ::setenv("MOSARO_SERVICE_MODE", "systemd", 1);
    ::setenv("NOTIFY_SOCKET", sock.path.c_str(), 1);
    AppArgs a(args({}));
    TServiceApplication app(a.argc(), a.argv.data());
    TService m("mosaro4", "Mosaro 4");
    m.setWaitHint(5500);
    // The stop is posted while the service is still starting. The expected messages show that the
    // start is completed first, with READY=1, and that the stop is acted on after it.
    m.onStart = [&](TService& s, bool&) {
        s.setWaitHint(30000);
        app.postControl(ServiceControlCode::stop);
    };
    bool stopCalled = false;
    m.onStop = [&](TService& s, bool&) {
        s.setWaitHint(7500);
        stopCalled = true;
    };
    app.addModule(m);
    EXPECT_EQ(app.run(), 0);
    EXPECT_FALSE(app.foregroundMode());
    EXPECT_TRUE(stopCalled);
    // Both variables must be gone after the run, so that programs started later do not inherit
    // them and later tests are not taken for service runs.
    EXPECT_EQ(std::getenv("MOSARO_SERVICE_MODE"), nullptr);
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
    // The timeout is the wait hint in microseconds: 5500 ms gives 5500000. Setting a new hint
    // while a start or stop is pending sends a message of its own and moves the checkpoint from 1
    // to 2; running and stopped report checkpoint 0.
    std::vector<std::string> expected = {
        "STATUS=start pending; checkpoint=1; waithint=5500\nEXTEND_TIMEOUT_USEC=5500000\n",
        "STATUS=start pending; checkpoint=2; waithint=30000\nEXTEND_TIMEOUT_USEC=30000000\n",
        "READY=1\nSTATUS=running; checkpoint=0; waithint=30000\n",
        "STOPPING=1\nSTATUS=stop pending; checkpoint=1; waithint=30000\nEXTEND_TIMEOUT_USEC=30000000\n",
        "STOPPING=1\nSTATUS=stop pending; checkpoint=2; waithint=7500\nEXTEND_TIMEOUT_USEC=7500000\n",
        "STATUS=stopped; checkpoint=0; waithint=7500\n",
    };
    for (const std::string& e : expected) EXPECT_EQ(sock.receive(), e);
}

// Gives each test a manager whose unit and run folders lie under a temporary root, removed before
// and after, so installs work on these folders.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("install-" + std::to_string(getpid()));
        fs::remove_all(root);
        manager = std::make_unique<PidFileServiceManager>((root / "services").string(), (root / "run").string());
        ::setenv("MOSARO_SERVICE_USER", "", 1);
    }
    void TearDown() override {
        ::unsetenv("MOSARO_SERVICE_USER");
        fs::remove_all(root);
    }
    // Builds a new application for each call, as a new start of the program would. The hooks
    // capture that application by reference, so they are valid only until this method returns; the
    // next call with the same service replaces them.
    int runWith(std::initializer_list<const char*> a, TService& m) {
        AppArgs aa(args(a));
        TServiceApplication app(aa.argc(), aa.argv.data());
        app.setServiceManager(manager.get());
        m.beforeInstall = [&](TService& s) { applyServiceRename(app.arguments(), s); };
        m.beforeUninstall = m.beforeInstall;
        app.addModule(m);
        return app.run();
    }
    fs::path root;
    std::unique_ptr<PidFileServiceManager> manager;
};

TEST_F(InstallTest, InstallsUnderTheGivenNamesAndUninstalls) {
    TService m("mosaro4", "Mosaro 4");
    EXPECT_EQ(runWith({"/install", "/name", "copy2", "/displayname", "Mosaro Copy", "/silent"}, m), 0);
    ASSERT_TRUE(manager->exists("copy2"));
    ServiceUnit u = parseServiceUnit([&] {
        std::ifstream in(manager->unitPath("copy2"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    // Index 0 is the program, so 1 and 2 are "/name" and its value, and 4 is the value of
    // "/displayname". The unit carries the names so that a service started from it renames itself
    // in the same way.
    EXPECT_EQ(u.execStart[1], "/name");
    EXPECT_EQ(u.execStart[2], "copy2");
    EXPECT_EQ(u.execStart[4], "Mosaro Copy");

    // A new object each time, because the rename has already changed the names in the one used
    // before.
    TService again("mosaro4", "Mosaro 4");
    EXPECT_EQ(runWith({"/install", "/name", "copy2"}, again), 1);  // already exists

    TService un("mosaro4", "Mosaro 4");
    EXPECT_EQ(runWith({"-UNINSTALL", "/name", "copy2"}, un), 0);
    EXPECT_FALSE(manager->exists("copy2"));
    TService un2("mosaro4", "Mosaro 4");
    EXPECT_EQ(runWith({"/uninstall", "/name", "copy2"}, un2), 1);
}

TEST_F(InstallTest, AFailingAfterInstallRemovesTheServiceAgain) {
    TService m("mosaro4", "Mosaro 4");
    // The hook runs when the unit has already been written, so the failure has to undo the
    // installation as well as give exit code 1.
    m.afterInstall = [](TService&) { throw Exception("no description"); };
    EXPECT_EQ(runWith({"/install"}, m), 1);
    EXPECT_FALSE(manager->exists("mosaro4"));

    TService bad("mosaro4", "Mosaro 4");
    EXPECT_EQ(runWith({"/install", "/name", "../../etc/evil"}, bad), 1);
    // The name is refused, and it does not matter whether the folder was created before that, as
    // long as no unit is in it.
    EXPECT_TRUE(!fs::exists(root / "services") || fs::is_empty(root / "services"));
}

}  // namespace
}  // namespace mosaro
