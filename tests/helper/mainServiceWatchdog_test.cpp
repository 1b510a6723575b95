/*
 * Checks the watchdog that measures a service and restarts it when it uses too much. A call to
 * measure takes process id, memory and handle count from an inspector and keeps them; check
 * compares the kept figures with the ceilings and calls the restarter. The first two tests use a
 * fake inspector and a counting restarter, so they need no service. The last one compares
 * TProcInspector with figures read directly from /proc for the test process.
 */
#include "mainServiceWatchdog.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "helperTestLog.h"

namespace mosaro {
namespace {

using testing::countLines;
using testing::helperTestLog;

struct FakeInspector : IProcessInspector {
    int mainPid(const std::string& name) override {
        EXPECT_EQ(name, "mosaro4");
        // Stands for a service that is not installed, whereas a pid of 0 stands for one that is
        // not running.
        if (notInstalled) throw std::runtime_error("The specified service does not exist as an installed service.");
        return pid;
    }
    std::int64_t privateBytes(int) override { return bytes; }
    std::int64_t handleCount(int) override { return fds; }
    int pid = 0;
    std::int64_t bytes = 0, fds = 0;
    bool notInstalled = false;
};

struct Restarts {
    TMainServiceWatchdog::Restarter restarter() {
        // The lambda keeps a pointer to this object, so a Restarts must be declared before the
        // watchdog that uses it and outlive it. The count goes up before the throw, so failed
        // restarts are counted too.
        return [this](const std::string& name) {
            EXPECT_EQ(name, "mosaro4");
            ++count;
            if (fail) throw std::runtime_error("Timed out");
        };
    }
    int count = 0;
    bool fail = false;
};

// The memory ceiling is given in megabytes and compared in bytes: 250 * 1048576 = 262144000. Usage
// equal to a ceiling is allowed, one handle more (1001 against 1000) is not, and a ceiling of 0
// means no limit.
TEST(Watchdog, RestartsOncePerMeasurementOverACeiling) {
    helperTestLog();
    struct Case {
        const char* name;
        int maxMB, maxHandles;
        std::int64_t bytes, fds;
        int restarts;
        const char* line;
    } cases[] = {
        {"memory", 250, 1000, 300000000, 57, 1, "FINE:  Restart due to MaxMemBytes. Max: 262144000: Used: 300000000"},
        {"handles", 250, 1000, 1000, 1001, 1, "FINE:  Restart due to Maxhandles. Max: 1000: Used: 1001"},
        {"at the ceilings", 250, 1000, 262144000, 1000, 0, ""},
        {"no ceilings", 0, 0, 300000000, 5000, 0, ""},
    };
    for (const auto& c : cases) {
        FakeInspector inspector;
        inspector.pid = 4242;
        inspector.bytes = c.bytes;
        inspector.fds = c.fds;
        Restarts restarts;
        TMainServiceWatchdog dog(inspector, restarts.restarter(), {});
        dog.setCeilings(TMainServiceWatchdog::memoryCeilingOf(c.maxMB), c.maxHandles);
        // Rows without an expected line hold an empty text and skip the log count.
        int before = *c.line ? countLines(c.line) : 0;
        dog.measure("mosaro4");
        dog.check("mosaro4");
        dog.check("mosaro4");  // no second restart before a new measurement
        EXPECT_EQ(restarts.count, c.restarts) << c.name;
        if (*c.line) {
            EXPECT_EQ(countLines(c.line) - before, 1) << c.name;
        }
        EXPECT_EQ(dog.servicePid(), 4242) << c.name;
        if (c.restarts) {
            // A restart clears the memory figure, so old usage cannot trigger another restart
            // before the next measurement.
            EXPECT_EQ(dog.usedMemory(), 0) << c.name;
        }
    }
}

TEST(Watchdog, MissingServiceGivesZeroFiguresAndKeepsTheLastPid) {
    helperTestLog();
    FakeInspector inspector;
    inspector.pid = 77;
    inspector.bytes = 1000;
    Restarts restarts;
    restarts.fail = true;
    TMainServiceWatchdog dog(inspector, restarts.restarter(),
                             [](const std::string&) -> bool { throw std::runtime_error("no such service"); });
    // The ceiling is passed in bytes here, not megabytes, so the measured 1000 is over 500 and the
    // first check tries a restart.
    dog.setCeilings(500, 0);
    dog.measure("mosaro4");
    EXPECT_EQ(countLines("FINEST:  Handles usage currently 0"), 1);
    dog.check("mosaro4");
    // The restarter's exception ends inside check and becomes a warning.
    EXPECT_EQ(countLines("WARNING:  Error restarting service: Timed out"), 1);
    // A pid of 0 clears the figures but does not replace the last known pid, which is still 77 at
    // the end.
    inspector.pid = 0;
    dog.measure("mosaro4");
    inspector.notInstalled = true;
    dog.measure("mosaro4");
    dog.check("mosaro4");
    // The later check sees zero usage, so the failed restart is not repeated for a service that is
    // gone.
    EXPECT_EQ(restarts.count, 1);
    EXPECT_EQ(dog.servicePid(), 77);
    EXPECT_EQ(dog.usedMemory(), 0);
    EXPECT_FALSE(dog.isStopping("mosaro4"));  // a failed query counts as not stopping
    EXPECT_EQ(countLines("STATUS:  Error getting process stats: The specified service does not exist as an installed "
                         "service."),
              1);
    EXPECT_GE(countLines("FINEST:  Service stopped/inaccessible: stats unavailable."), 2);
}

TEST(Watchdog, ProcFiguresOfARealProcess) {
    TProcInspector inspector(nullptr);
    EXPECT_ANY_THROW(inspector.mainPid("mosaro4"));
    std::int64_t expected = 0;
    std::ifstream status("/proc/self/status");
    // Reads the file word by word; values and units pass through as keys that match nothing.
    // RssAnon and VmSwap are given in kB, so their sum times 1024 is the private memory in bytes.
    for (std::string key; status >> key;) {
        std::int64_t kb = 0;
        if (key == "RssAnon:" || key == "VmSwap:") {
            status >> kb;
            expected += kb * 1024;
        }
    }
    std::int64_t bytes = inspector.privateBytes(::getpid());
    EXPECT_GT(bytes, 0);
    // The process may allocate between the two readings, hence the margin of 4 MiB.
    EXPECT_LT(std::abs(bytes - expected), 4 * 1024 * 1024);
    std::int64_t fds = 0;
    // The names . and .. are skipped. The directory must be closed before handleCount runs, or its
    // descriptor would be counted there as an extra one.
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) fds += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(inspector.handleCount(::getpid()), fds);  // each listing counts its own descriptor once
    // This number is above the highest pid Linux hands out, so there is no such process, and the
    // answer is 0, not an exception.
    EXPECT_EQ(inspector.privateBytes(999999999), 0);
}

}  // namespace
}  // namespace mosaro
