// Whole runs of Mosaro4 as an administrator meets it: in the foreground, and
// installed under the pid-file controller.
#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "exceptions.h"
#include "pidFileServiceManager.h"
#include "serviceControl.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// The status code curl sees for a GET on the service's port.
std::string httpStatus(int port, const std::string& path) {
    // Since -o discards the body, the -w text is all that curl prints. Without a connection curl
    // prints 000, and a failed popen() leaves the result empty, so a comparison with "404" fails
    // in both cases.
    std::string cmd =
        "curl -s -o /dev/null -m 10 -w '%{http_code}' 'http://127.0.0.1:" + std::to_string(port) + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[64];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

// A listening socket on every address, as another program holding the port.
int listenOn(int port) {
    // Returns a descriptor that the caller must close, or -1 when the port cannot be bound or
    // listened on.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(Mosaro4Foreground, RunsItsStagesAndStopsOnSignals) {
    // Each signal gets a fresh installation, because a run creates the content folder and deletes
    // the uploads that the expected log lines depend on.
    for (int sig : {SIGTERM, SIGINT}) {
        ServiceInstallation inst;
        inst.writeSettings("[Log]\nLogLevel=FINE\n");
        // The clean-up of tmp is expected to remove only plain files starting with jqupload-: a
        // folder with that prefix and a file without it must both survive.
        fs::create_directories(inst.root / "tmp" / "jqupload-folder");
        for (const char* f : {"jqupload-1", "jqupload-2.part", "keep.txt"}) std::ofstream(inst.root / "tmp" / f) << "x";

        pid_t pid = inst.launch({});
        ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
        // The listener answers; nothing is registered at "/nothing-here".
        std::string status = httpStatus(inst.port, "/nothing-here");
        EXPECT_EQ(status, "404") << status;
        ::kill(pid, sig);
        EXPECT_EQ(inst.waitForExit(pid), 0) << inst.stderrText();

        std::string log = inst.logText();
        std::string missing;
        std::string root = inst.root.string() + "/";
        // The upload line is cut after "jqupload-" because either of the two files may be deleted
        // first. The search moves on behind each match, so the order of the stages is checked as
        // well as their presence.
        EXPECT_TRUE(appearInOrder(
            log,
            {" running at ", "Content root (" + root + "content) does not exist. Attempting to create it.",
             "Starting components", "Deleting failed upload: " + root + "tmp/jqupload-", "Binding to default address",
             "HTTP Server active on port " + std::to_string(inst.port), "Request to stop service received",
             "*** SERVICE STOPPED ***"},
            &missing))
            << "missing " << missing << " in\n"
            << log;
        EXPECT_TRUE(fs::is_directory(inst.root / "content"));
        EXPECT_FALSE(fs::exists(inst.root / "tmp" / "jqupload-1"));
        EXPECT_FALSE(fs::exists(inst.root / "tmp" / "jqupload-2.part"));
        EXPECT_TRUE(fs::exists(inst.root / "tmp" / "keep.txt"));
        EXPECT_TRUE(fs::is_directory(inst.root / "tmp" / "jqupload-folder"));
    }
}

// The content folder exists already, so the log must say that it is used, and LeaveTempFiles=true
// must keep an upload that the default clean-up in the test above deletes.
TEST(Mosaro4Foreground, ASecondStartUsesTheExistingRoot) {
    ServiceInstallation inst;
    inst.writeSettings("[Upload]\nLeaveTempFiles=true\n");
    fs::create_directories(inst.root / "content");
    fs::create_directories(inst.root / "tmp");
    std::ofstream(inst.root / "tmp" / "jqupload-1") << "x";
    pid_t pid = inst.launch({});
    ASSERT_TRUE(inst.waitForLog("Starting components")) << inst.logText() << inst.stderrText();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(inst.waitForExit(pid), 0);
    EXPECT_NE(inst.logText().find("Using " + inst.root.string() + "/content as content root"), std::string::npos)
        << inst.logText();
    EXPECT_TRUE(fs::exists(inst.root / "tmp" / "jqupload-1"));
}

// A plain file takes the name of the content folder, so creating the folder fails; the run must
// end with 1 before any component starts.
TEST(Mosaro4Foreground, AContentRootThatCannotBeMadeEndsTheRun) {
    ServiceInstallation inst;
    inst.writeSettings();
    std::ofstream(inst.root / "content") << "a file where the folder should be";
    EXPECT_EQ(inst.runToEnd({}), 1);
    std::string log = inst.logText();
    std::string content = inst.root.string() + "/content";
    std::string missing;
    EXPECT_TRUE(appearInOrder(
        log,
        {"Content root (" + content + ") does not exist. Attempting to create it.",
         "Failed to make content root: " + content + ": ", "Fatal error, unable to find VRX Root [" + content + "]"},
        &missing))
        << "missing " << missing << " in\n"
        << log;
    EXPECT_EQ(log.find("Starting components"), std::string::npos);
    // In the foreground a SEVERE line is also shown to the person at the console.
    EXPECT_NE(inst.stderrText().find("Service error"), std::string::npos) << inst.stderrText();
    EXPECT_NE(inst.stderrText().find("Fatal error, unable to find VRX Root"), std::string::npos);
}

TEST(Mosaro4Foreground, APortInUseStopsTheStart) {
    ServiceInstallation inst;
    inst.writeSettings("[Server Options]\nBindAddress=|\n[Log]\nLogLevel=FINE\n");
    // The blocker holds the port on every address for the whole run and is closed only after
    // runToEnd() returns, so a later attempt to bind cannot succeed either.
    int blocker = listenOn(inst.port);
    ASSERT_GE(blocker, 0);
    EXPECT_EQ(inst.runToEnd({}), 1);
    ::close(blocker);
    std::string missing;
    // Even after the failed bind the service is expected to go through its normal stop sequence,
    // which is why the two stop lines follow the error.
    EXPECT_TRUE(appearInOrder(inst.logText(),
                              {"Starting components", "Binding to default address",
                               "Unable to start HTTP Server on port " + std::to_string(inst.port),
                               "Request to stop service received", "*** SERVICE STOPPED ***"},
                              &missing))
        << "missing " << missing << " in\n"
        << inst.logText();
}

TEST(Mosaro4Foreground, MissingMandatorySettingDoesNotStart) {
    ServiceInstallation inst;
    // Written by hand because writeSettings() always adds VRXRoot, the entry left out here.
    std::ofstream(inst.settingsDir / "Mosaro4.ini") << "[Server Options]\nPort=" << inst.port << "\n";
    EXPECT_NE(inst.runToEnd({}), 0);
}

// The settings are loaded before the command line is read: without a file
// even the install switches end with the message, and nothing is installed.
TEST(Mosaro4Foreground, NoSettingsFileEndsEveryStartWithTheMessage) {
    const std::vector<std::vector<std::string>> commandLines = {{}, {"/install", "/name", "mosaro4", "/silent"}};
    for (const auto& args : commandLines) {
        ServiceInstallation inst;
        inst.env["MOSARO_SERVICE_MANAGER"] = "pidfile";
        inst.env["MOSARO_SERVICE_DIR"] = (inst.dir / "services").string();
        inst.env["MOSARO_SERVICE_RUNDIR"] = (inst.dir / "run").string();
        EXPECT_NE(inst.runToEnd(args), 0);
        EXPECT_NE(inst.stderrText().find("This program is not installed correctly"), std::string::npos)
            << inst.stderrText();
        EXPECT_FALSE(fs::exists(inst.dir / "services" / "mosaro4.service"));
    }
}

// Keeps the installation's environment in two places: inst.env serves the programs started through
// inst, while the test process gets the same values for the manager and the ServiceControl that
// run inside it. Both sides use the services and run folders below inst.dir, so the unit written
// by /install is the one the manager finds.
class PidFileInstall : public ::testing::Test {
protected:
    void SetUp() override {
        inst.writeSettings();
        inst.env["MOSARO_SERVICE_MANAGER"] = "pidfile";
        inst.env["MOSARO_SERVICE_DIR"] = (inst.dir / "services").string();
        inst.env["MOSARO_SERVICE_RUNDIR"] = (inst.dir / "run").string();
        inst.env["MOSARO_SERVICE_USER"] = "";  // the tests' own user
        for (const auto& [k, v] : inst.env) ::setenv(k.c_str(), v.c_str(), 1);
        manager =
            std::make_unique<PidFileServiceManager>((inst.dir / "services").string(), (inst.dir / "run").string());
    }
    void TearDown() override {
        // Removed again so that later tests in this process do not inherit them; launchProgram()
        // passes on most of what it finds in the environment.
        for (const auto& [k, v] : inst.env) ::unsetenv(k.c_str());
    }
    ServiceInstallation inst;
    // Declared after inst, so it is destroyed first, while the folders it was given still exist.
    std::unique_ptr<PidFileServiceManager> manager;
};

TEST_F(PidFileInstall, InstallStartStopUninstall) {
    ASSERT_EQ(inst.runToEnd({"/install", "/name", "mosaro4", "/displayname", "Mosaro 4"}), 0) << inst.stderrText();
    EXPECT_NE(inst.stdoutText().find("Service installed successfully"), std::string::npos);
    ASSERT_TRUE(manager->exists("mosaro4"));
    std::ifstream unitFile(manager->unitPath("mosaro4"));
    std::string unit((std::istreambuf_iterator<char>(unitFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(unit.find("Description=Mosaro service. If disabled, certain video on demand features will no "
                        "longer be available.\n"),
              std::string::npos)
        << unit;
    // The display name holds a space and must stay quoted, or it would reach the program as two
    // arguments.
    EXPECT_NE(unit.find("ExecStart=\"" + programPath() + "\" /name mosaro4 /displayname \"Mosaro 4\""),
              std::string::npos)
        << unit;
    EXPECT_EQ(inst.runToEnd({"/install", "/name", "mosaro4", "/silent"}), 1);  // already installed

    // Watch the published state while the routines start and stop the service.
    std::atomic<bool> watching{true};
    // Only the watcher writes this list and the test reads it only after join(), so it needs no
    // lock; the atomic flag is what ends the loop.
    std::vector<int> seen;
    std::thread watcher([&] {
        while (watching) {
            int s = 0;
            try {
                s = static_cast<int>(manager->query("mosaro4").state);
            } catch (...) {
            }
            // A failed query leaves s at 0 and is skipped, and a repeated state is not stored, so
            // seen holds changes only: 1, 1, 2, 2, 4 becomes 1, 2, 4.
            if (s && (seen.empty() || seen.back() != s)) seen.push_back(s);
        }
    });
    ServiceControl control(*manager, systemServiceWaitClock());
    control.startService("mosaro4", true);
    EXPECT_TRUE(control.serviceStateIn("mosaro4", {ServiceState::running}));
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText();
    EXPECT_EQ(httpStatus(inst.port, "/"), "404");
    control.stopService("mosaro4", true);
    watching = false;
    watcher.join();
    // A loaded machine may miss a short pending state between two polls; what
    // was seen must still follow stopped, start pending, running, stop pending,
    // stopped in that order, with running and the final stop among them.
    const std::vector<int> order{1, 2, 4, 3, 1};
    // The position moves forward only. For 1, 2, 4, 1 it stops at 0, 1, 2 and 4, passing over the
    // missed 3; for 1, 4, 2 no 2 is left after the 4, so it reaches 5 and the check fails.
    std::size_t at = 0;
    for (int s : seen) {
        while (at < order.size() && order[at] != s) ++at;
        EXPECT_LT(at, order.size()) << "state " << s << " out of order";
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 4), seen.end());
    // back() needs at least one element, hence an ASSERT here.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1);
    EXPECT_TRUE(inst.waitForLog("*** SERVICE STOPPED ***"));

    EXPECT_EQ(inst.runToEnd({"/uninstall", "/name", "mosaro4"}), 0) << inst.stderrText();
    EXPECT_FALSE(manager->exists("mosaro4"));
}

TEST_F(PidFileInstall, AFailedStartIsReportedByTheRoutines) {
    std::ofstream(inst.root / "content") << "not a folder";
    // No /name is given; the service is then expected under the name mosaro4, which startService()
    // uses below.
    ASSERT_EQ(inst.runToEnd({"/install", "/silent"}), 0) << inst.stderrText();
    ServiceControl control(*manager, systemServiceWaitClock());
    try {
        control.startService("mosaro4", true);
        // startService() must throw here, so returning normally is the failure. State 1 in the
        // expected message is the stopped state.
        ADD_FAILURE() << "a failed start was reported as running";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "mosaro4: failed to start, now in state 1");
    }
    EXPECT_TRUE(inst.waitForLog("Fatal error, unable to find VRX Root"));
}

TEST(Mosaro4Install, GeneratedUnitPassesSystemdAnalyzeVerify) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
    ServiceInstallation inst;
    inst.writeSettings();
    inst.env["MOSARO_SERVICE_MANAGER"] = "pidfile";
    inst.env["MOSARO_SERVICE_DIR"] = (inst.dir / "services").string();
    inst.env["MOSARO_SERVICE_USER"] = "nobody";
    ASSERT_EQ(inst.runToEnd({"/install", "/name", "mosaro4", "/displayname", "Mosaro 4", "/silent"}), 0)
        << inst.stderrText();
    std::string cmd = "systemd-analyze verify '" + (inst.dir / "services" / "mosaro4.service").string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    // pclose() gives the wait status, which is 0 only for a normal exit with 0; the -1 used after
    // a failed popen() fails the comparison too.
    EXPECT_EQ(p ? pclose(p) : -1, 0) << out;
}

}  // namespace
}  // namespace mosaro::e2e
