/*
 * Checks the service controller that keeps its services in files, using real processes. A test
 * installs a unit whose program is this same test binary; an environment variable inherited at
 * start turns the new process into a small service instead of a test run. The controller and that
 * process share a state file with status, pid and start time, from which queries are answered and
 * stops are aimed. Unit, state and output files lie under a folder made for each test, and that
 * folder is removed afterwards.
 */
#include "pidFileServiceManager.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pidFileState.h"
#include "serviceControl.h"
#include "serviceErrors.h"
#include "win32Error.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

class PidFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep parallel runs and tests apart. Leftovers
        // of an earlier process with the same id are removed first.
        root = fs::temp_directory_path() / ("pidfile-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        manager = std::make_unique<PidFileServiceManager>((root / "services").string(), (root / "run").string());
    }
    void TearDown() override {
        // Kills a service that a failed test left running, but only if pid and start time both
        // match, since the pid may belong to another process by now. This must come before the
        // folder with the state file is removed.
        if (auto st = readPidFileState(manager->statePath("fake")); st && isSameLiveProcess(st->pid, st->startTime))
            ::kill(st->pid, SIGKILL);
        ::unsetenv("MOSARO_TEST_FAKE_SERVICE");
        fs::remove_all(root);
    }
    void install(const std::string& name = "fake", const std::string& user = "", const std::string& group = "") {
        ServiceUnitDefinition unit;
        unit.name = name;
        unit.displayName = "Fake Service";
        unit.user = user;
        unit.group = group;
        // The link leads to the running test program, which then plays the service.
        unit.programPath = fs::read_symlink("/proc/self/exe").string();
        manager->install(unit);
    }
    // Returns what the service process has printed so far, read from the file its output goes to.
    std::string output() {
        std::ifstream in(manager->outputPath("fake"));
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Turns a thrown EOSError into its code and gives 0 when nothing is thrown. Exceptions of
    // other types pass through and fail the test.
    int errorCode(const std::function<void()>& f) {
        try {
            f();
        } catch (const EOSError& e) {
            return e.code();
        }
        return 0;
    }

    fs::path root;
    std::unique_ptr<PidFileServiceManager> manager;
};

TEST_F(PidFileTest, InstallRefusesDuplicatesAndUnknownNamesFail) {
    EXPECT_FALSE(manager->exists("fake"));
    EXPECT_EQ(errorCode([&] { manager->query("fake"); }), serviceError::doesNotExist);
    EXPECT_EQ(errorCode([&] { manager->start("fake"); }), serviceError::doesNotExist);
    // A name that climbs out of the folder is treated as an unknown service.
    EXPECT_EQ(errorCode([&] { manager->query("../fake"); }), serviceError::doesNotExist);
    install();
    EXPECT_TRUE(manager->exists("fake"));
    EXPECT_EQ(errorCode([&] { install(); }), serviceError::alreadyExists);
    EXPECT_EQ(manager->query("fake").state, ServiceState::stopped);
    // An installed service that isn't running can be queried, but stopping it is an error.
    EXPECT_EQ(errorCode([&] { manager->stop("fake"); }), serviceError::notActive);

    manager->setDescription("fake", "Fake service. If disabled, nothing happens.");
    // The unit file is read back through the parser, which shows that the description survives
    // writing and reading with its punctuation.
    std::ifstream in(manager->unitPath("fake"));
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ(parseServiceUnit(s.str()).description, "Fake service. If disabled, nothing happens.");

    manager->uninstall("fake");
    EXPECT_FALSE(manager->exists("fake"));
    EXPECT_EQ(errorCode([&] { manager->uninstall("fake"); }), serviceError::doesNotExist);
}

// The whole road with a real process: start pending, running, stop pending,
// stopped, through the blocking routines and their real waits.
TEST_F(PidFileTest, StartsAndStopsARealServiceProcess) {
    // The unit has to exist before the start, and the variable below must be set by then, as the
    // new process inherits it.
    install();
    ::setenv("MOSARO_TEST_FAKE_SERVICE", "ok", 1);
    ServiceControl control(*manager, systemServiceWaitClock());
    control.startService("fake", true);
    EXPECT_TRUE(control.serviceStateIn("fake", {ServiceState::running}));
    // The state file names the process by pid and start time together; a pid alone could have been
    // reused.
    auto st = readPidFileState(manager->statePath("fake"));
    ASSERT_TRUE(st);
    EXPECT_TRUE(isSameLiveProcess(st->pid, st->startTime));

    // The manager reports the second start as an error code, and ServiceControl, below, as an
    // exception with the system's text for it.
    EXPECT_EQ(errorCode([&] { manager->start("fake"); }), serviceError::alreadyRunning);
    try {
        control.startService("fake", false);
        ADD_FAILURE() << "second start accepted";
    } catch (const Win32Exception& e) {
        EXPECT_STREQ(e.what(), "An instance of the service is already running.");
    }

    control.stopService("fake", true);
    EXPECT_EQ(manager->query("fake").state, ServiceState::stopped);
    // "start ok as fake" shows that the process got both the behaviour and the service name.
    // "stopped" is printed by the stop handler, so the service ended in an orderly way and was not
    // simply killed.
    std::string out = output();
    EXPECT_NE(out.find("start ok as fake"), std::string::npos) << out;
    EXPECT_NE(out.find("stopped"), std::string::npos) << out;
}

// Started by root, the service runs as the unit's user and can still
// publish its state.
TEST_F(PidFileTest, RunsTheServiceAsTheUnitsUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change users";
    // Without a user nobody the group lookup falls back to id 0, which only avoids a null pointer;
    // the next line then skips the test.
    passwd* nobody = ::getpwnam("nobody");
    group* nogroup = ::getgrgid(nobody ? nobody->pw_gid : 0);
    if (!nobody || !nogroup) GTEST_SKIP() << "no user nobody";
    if (::access(fs::read_symlink("/proc/self/exe").c_str(), X_OK) != 0) GTEST_SKIP();
    install("fake", "nobody", nogroup->gr_name);
    ::setenv("MOSARO_TEST_FAKE_SERVICE", "ok", 1);
    ServiceControl control(*manager, systemServiceWaitClock());
    // A failed start is a skip here, because the user nobody may lack the right to reach the
    // folder of the test binary.
    try {
        control.startService("fake", true);
    } catch (const Exception& e) {
        GTEST_SKIP() << "the test program is not runnable as nobody here: " << e.what() << "\n" << output();
    }
    auto st = readPidFileState(manager->statePath("fake"));
    ASSERT_TRUE(st);
    struct stat info {};
    // The owner of a /proc folder shows the user a process runs as, without relying on what the
    // service says of itself.
    ASSERT_EQ(::stat(jqFormat("/proc/%d", static_cast<int>(st->pid)).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    control.stopService("fake", true);
    EXPECT_EQ(manager->query("fake").state, ServiceState::stopped);

    // Installing accepts an unknown user; the error comes at the start, when the user is looked
    // up.
    ServiceUnitDefinition unit;
    unit.name = "ghost";
    unit.displayName = "Ghost";
    unit.programPath = "/bin/true";
    unit.user = "mosaro-no-such-user";
    manager->install(unit);
    EXPECT_EQ(errorCode([&] { manager->start("ghost"); }), serviceError::logonFailure);
}

TEST_F(PidFileTest, AFailedStartEndsInStateStopped) {
    // With "fail" the start handler leaves started false. The blocking start must then report the
    // end state, 1 for stopped, instead of waiting on.
    install();
    ::setenv("MOSARO_TEST_FAKE_SERVICE", "fail", 1);
    ServiceControl control(*manager, systemServiceWaitClock());
    try {
        control.startService("fake", true);
        ADD_FAILURE() << "failed start reported as success";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "fake: failed to start, now in state 1");
    }
}

// A state file naming a live process that is not the service (a reused pid)
// must not make that process look like the service, nor get it signalled.
TEST_F(PidFileTest, NeverTakesAnotherProcessForTheService) {
    install();
    // The child only sleeps. It stands for an unrelated process that now has the pid from the
    // state file.
    pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    fs::create_directories(fs::path(manager->statePath("fake")).parent_path());
    PidFileState st;
    st.status.state = ServiceState::running;
    st.pid = other;
    // The pid is right but the start time is one too high, so the pair names no live process. This
    // is the only thing that tells the child from the service.
    st.startTime = processStartTime(other).value_or(1) + 1;
    writePidFileState(manager->statePath("fake"), st);
    EXPECT_EQ(manager->query("fake").state, ServiceState::stopped);
    EXPECT_EQ(errorCode([&] { manager->stop("fake"); }), serviceError::notActive);
    int status = 0;
    // With WNOHANG a result of 0 means that the child is still running. Had stop ended it, its pid
    // could come back instead. The child is then killed and reaped so that it doesn't outlive the
    // test.
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other process was signalled";
    ::kill(other, SIGKILL);
    ::waitpid(other, &status, 0);
}

TEST_F(PidFileTest, AMissingProgramIsAFailedStart) {
    ServiceUnitDefinition unit;
    unit.name = "fake";
    unit.displayName = "Fake";
    // The path lies in the test's own empty folder, so the program surely doesn't exist.
    // Installing doesn't check this.
    unit.programPath = (root / "no-such-program").string();
    manager->install(unit);
    // The failure to run the program has to reach the caller of start as an error code, and the
    // service must not be left in a pending state.
    EXPECT_EQ(errorCode([&] { manager->start("fake"); }), serviceError::fileNotFound);
    EXPECT_EQ(manager->query("fake").state, ServiceState::stopped);
}

}  // namespace
}  // namespace mosaro
