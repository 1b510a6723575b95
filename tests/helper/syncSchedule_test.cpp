// The main loop's sync duty with the real controller and a stand-in tool:
// the run cap and the closing window end the tool under way.
#include <gtest/gtest.h>

#include "../config/syncFixture.h"
#include "controllerSyncRunner.h"
#include "helperSchedule.h"
#include "helperTestLog.h"

namespace mosaro {
namespace {

struct NoDuties : IHelperDuties {
    void deleteTemps() override {}
    void measureMainService() override {}
    bool isMainServiceStopping() override { return false; }
    void checkMainService() override {}
};

class SyncScheduleTest : public testing::SyncFixture {
protected:
    // The base set-up comes before the settings and the profile, which are written into its
    // folders.
    void SetUp() override {
        testing::helperTestLog();
        SyncFixture::SetUp();
        writeSettings("SiteA", vrxRoot());
        writeProfile("SiteA", "sleep");
    }
    // The pid file of an earlier run can still be there, so a pid counts as new only when it
    // differs from the previous one. The first call passes 0, for no earlier run.
    pid_t waitForTool(pid_t previous) {
        pid_t pid = 0;
        pumpUntil([&] {
            pid = dataFileExists("tool-SiteA.pid") ? pidFrom("tool-SiteA.pid") : 0;
            return pid != 0 && pid != previous;
        });
        return pid;
    }
};

TEST_F(SyncScheduleTest, CapAndClosingWindowEndTheRun) {
    ManualClock clock(UtcUnixMillis(1798804800000), 1000000);  // a Friday, 12:00 UTC
    testing::CountingListener listener;
    TREVErerController controller(&listener, programDir());
    TControllerSyncRunner runner(controller);
    NoDuties duties;
    std::string days = "fri";
    // The days are captured by reference, so a change to them closes the window at the next pass.
    // The numbers are no measurement, a cap of 60 s and an attempt every 300 s.
    THelperSchedule schedule(clock, duties, &runner, {0, 60, 300}, [&] { return TSyncWindow{0, 2359, days}; });

    schedule.runDuties(false);
    pid_t first = waitForTool(0);
    ASSERT_GT(first, 0);
    clock.advance(61000);
    schedule.runDuties(false);
    EXPECT_TRUE(ends(first));
    EXPECT_EQ(testing::countLines("STATUS:  FTP Sync overrunning, will terminate"), 1);

    // The last attempt was at the first pass, now 361 s ago, so the next one is due.
    clock.advance(300000);
    schedule.runDuties(false);  // the next attempt starts a new run
    pid_t second = waitForTool(first);
    ASSERT_GT(second, 0);
    // The clock still stands at Friday, a few minutes past noon; the window closes through the
    // list of days alone.
    days = "satsun";
    schedule.runDuties(false);
    EXPECT_TRUE(ends(second));
    EXPECT_EQ(testing::countLines("STATUS:  FTP Sync operating out of time window, will terminate"), 1);
    EXPECT_FALSE(controller.isRunning());
}

}  // namespace
}  // namespace mosaro
