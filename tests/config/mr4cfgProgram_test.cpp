// The built MR4Cfg as an administrator runs it: the services under the
// pid-file controller (this test program plays both), a settings folder of
// its own and a stand-in xdg-open on PATH that records its arguments.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "childProcess.h"
#include "pidFileServiceManager.h"
#include "pidFileState.h"
#include "../utils/tempFolder.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Changes environment variables for one test and restores them afterwards. Child processes inherit
// the values, which is how the tests steer the program.
class ScopedEnv {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv runs, since setenv may invalidate the pointer from
        // getenv. An empty optional records that the variable was not set at all.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // Goes backwards so that a name set twice ends at its first saved value: with A changed to
        // B and then C, it restores B and then A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// comparison.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MR4CfgProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("appdata/Ardentis Mosaro"));
        fs::create_directories(dir.file("fakebin"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any program reads it.
        std::ofstream(dir.file("appdata/Ardentis Mosaro/Mosaro4.ini"))
            << "[Paths]\nVRXRoot=" << dir.file("root") << "/\n[Server Options]\nPort=4321\n";
        const std::string opener = dir.file("fakebin/xdg-open");
        // The script writes its arguments to a temporary name and then moves the file into place.
        // A test that waits for opened.txt can therefore never read it half written.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.file("opened.txt") << ".tmp'\nmv '"
                              << dir.file("opened.txt") << ".tmp' '" << dir.file("opened.txt") << "'\n";
        // Without the execute permission the search along PATH would pass over the script.
        fs::permissions(opener, fs::perms::owner_all);
        manager = std::make_unique<PidFileServiceManager>(dir.file("services"), dir.file("run"));
        env.set("MOSARO_SERVICE_MANAGER", "pidfile");
        env.set("MOSARO_SERVICE_DIR", dir.file("services"));
        env.set("MOSARO_SERVICE_RUNDIR", dir.file("run"));
        env.set("MOSARO_APPDATA", dir.file("appdata"));
        env.set("MOSARO_TEST_FAKE_SERVICE", "ok");
        // Put in front so that it hides a real xdg-open; the old PATH stays behind it because the
        // script still needs mv.
        env.set("PATH", dir.file("fakebin") + ":" + std::getenv("PATH"));
    }
    // Services run as separate processes and would outlive a failed test. The start time is
    // compared along with the pid, so an unrelated process that has reused the number is not
    // killed.
    void TearDown() override {
        for (const char* name : {"mosaro4", "mr4help"}) {
            if (auto st = readPidFileState(manager->statePath(name)); st && isSameLiveProcess(st->pid, st->startTime))
                ::kill(st->pid, SIGKILL);
        }
    }
    void installBoth() {
        for (const char* name : {"mosaro4", "mr4help"}) {
            ServiceUnitDefinition unit;
            unit.name = name;
            unit.displayName = name;
            // The link is resolved here because /proc/self means a different program in every
            // process that reads it.
            unit.programPath = fs::read_symlink("/proc/self/exe").string();
            manager->install(unit);
        }
    }
    // The output holds both standard output and standard error, so an empty one means total
    // silence. A program that overruns the deadline makes runProgram throw.
    TProgramResult run(const std::string& argument) {
        return runProgram({std::string(MOSARO_BIN_DIR) + "/MR4Cfg", argument}, 120000);
    }
    // Asks the manager afresh each time, so it sees changes made by the separate program through
    // the shared run folder.
    ServiceState state(const char* name) { return manager->query(name).state; }

    testing::TempFolder dir;
    ScopedEnv env;
    std::unique_ptr<PidFileServiceManager> manager;
};

TEST_F(MR4CfgProgramTest, StartAndStopControlBothServicesAndASecondStopSendsNothing) {
    installBoth();
    TProgramResult r = run("start");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(state("mosaro4"), ServiceState::running);
    EXPECT_EQ(state("mr4help"), ServiceState::running);

    r = run("stop");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(state("mosaro4"), ServiceState::stopped);
    EXPECT_EQ(state("mr4help"), ServiceState::stopped);
    // Kept as a reference: a further control reaching the service could add to this output.
    const std::string outputAfterFirstStop = readAll(manager->outputPath("mosaro4"));

    r = run("stop");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
    // Together with exit code 0, the unchanged output shows that stopping a stopped service is a
    // success that leaves it alone.
    EXPECT_EQ(readAll(manager->outputPath("mosaro4")), outputAfterFirstStop);
    EXPECT_FALSE(fs::exists(dir.file("appdata/Ardentis Mosaro/logs"))) << "command mode opened a log";
}

TEST_F(MR4CfgProgramTest, StartWithTheMainServiceRunningStillStartsTheHelper) {
    installBoth();
    // Started directly from the test, so the program finds one service running and one stopped.
    manager->start("mosaro4");
    TProgramResult r = run("start");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(state("mr4help"), ServiceState::running);
}

// Nothing is installed here, so "start" fails on the main service with 1, while the capital letter
// in "Start" already fails as a command with 2. The exact comparison also rules out any further
// output.
TEST_F(MR4CfgProgramTest, FailuresGoToStandardErrorWithANonZeroExitCode) {
    struct Case {
        const char* argument;
        int exitCode;
        const char* message;
    } cases[] = {
        {"start", 1, "MR4Cfg: mosaro4: The specified service does not exist as an installed service.\n"},
        {"Start", 2, "MR4Cfg: Unknown command \"Start\". Commands: start, stop, rebuild, URL:<path>\n"},
    };
    for (const Case& c : cases) {
        TProgramResult r = run(c.argument);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argument;
        EXPECT_EQ(r.output, c.message);
    }
}

TEST_F(MR4CfgProgramTest, UrlOpensTheLocalServerPageInTheBrowser) {
    TProgramResult r = run("url:_1.2/status.html");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string opened = dir.file("opened.txt");
    // The program may end before the opener has written its file, so the test polls, for at most
    // 200 times 50 ms, or 10 seconds. Port 4321 comes from the settings file, and the path after
    // the prefix is passed on unchanged.
    for (int i = 0; i < 200 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readAll(opened), "http://localhost:4321/_1.2/status.html\n");
}

// Having no profiles is a silent success and not an error.
TEST_F(MR4CfgProgramTest, RebuildWithoutSyncProfilesHasNothingToDo) {
    TProgramResult r = run("rebuild");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST_F(MR4CfgProgramTest, AMissingSettingsFileSaysSoAndFails) {
    // Removed after SetUp has written it. The URL command needs the port from this file, so it
    // must fail before any browser is opened.
    fs::remove(dir.file("appdata/Ardentis Mosaro/Mosaro4.ini"));
    TProgramResult r = run("URL:");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("missing its configuration files"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir.file("opened.txt")));
}

}  // namespace
}  // namespace mosaro
