/*
 * Steps THelperSchedule through time with a manual clock and checks which duties each runDuties
 * call performs. Nothing runs between calls: a test advances the clock, makes one pass and reads
 * the counters of the fake duties and the fake sync. Periods, the run cap and the advance helper
 * count in seconds, while the clock itself counts in milliseconds. The log is shared by the whole
 * process, and the tests find the schedule's messages there by exact line.
 */
#include "helperSchedule.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "helperTestLog.h"

namespace mosaro {
namespace {

using testing::countLines;
using testing::helperTestLog;

constexpr std::int64_t kFriday2359_50 = 1798847990;  // 2027-01-01 23:59:50, a Friday

struct FakeDuties : IHelperDuties {
    void deleteTemps() override {
        // Counted before the throw, so cleanups holds attempts, failed ones included.
        ++cleanups;
        if (failCleanup) throw std::runtime_error("disk gone");
    }
    void measureMainService() override { ++measurements; }
    bool isMainServiceStopping() override { return stopping; }
    void checkMainService() override { ++checks; }
    int cleanups = 0, measurements = 0, checks = 0;
    bool stopping = false, failCleanup = false;
};

struct FakeSync : ISyncRunner {
    bool startSync(bool quiet, bool debug) override {
        EXPECT_TRUE(quiet);
        EXPECT_FALSE(debug);
        // Attempts and starts are counted apart: a call during a run adds an attempt but returns
        // false and starts nothing. This lets a test tell a schedule that did not ask from one
        // that was turned down.
        ++attempts;
        if (running) return false;
        running = true;
        ++starts;
        return true;
    }
    void stopSync() override {
        running = false;
        ++stops;
    }
    bool isRunning() const override { return running; }
    bool running = false;
    int attempts = 0, starts = 0, stops = 0;
};

class ScheduleTest : public ::testing::Test {
protected:
    // Twelve hours before the constant, which leaves room to advance for hours and stay on Friday.
    // The log is set up here too, because it switches local time to UTC and the windows are
    // compared in local time.
    ScheduleTest() : clock_(UtcUnixMillis(kFriday2359_50 * 1000 - 12 * 3600 * 1000), 5000000) { helperTestLog(); }
    THelperSchedule make(THelperPeriods periods, TSyncWindow window = {0, 2359, "montuewedthufrisatsun"}) {
        window_ = window;
        // The window is handed over as a function that reads window_ at the time of the call, so
        // the fixture has to outlive the schedule.
        return THelperSchedule(clock_, duties_, &sync_, periods, [this] { return window_; });
    }
    void advance(std::int64_t secs) { clock_.advance(secs * 1000); }

    ManualClock clock_;  // Friday 11:59:50
    FakeDuties duties_;
    FakeSync sync_;
    TSyncWindow window_;
};

TEST(SyncWindow, LocalHhmmAndEnglishDays) {
    helperTestLog();
    EXPECT_EQ(localHhmm(LocalUnixSecs(kFriday2359_50)), 2359);
    // Adding 20 seconds passes midnight to 00:00:10, and 9 hours 5 minutes more give 09:05:10,
    // hence 905.
    EXPECT_EQ(localHhmm(LocalUnixSecs(kFriday2359_50 + 20 + 9 * 3600 + 5 * 60)), 905);
    EXPECT_EQ(localDayName(LocalUnixSecs(kFriday2359_50)), "fri");
    EXPECT_EQ(localDayName(LocalUnixSecs(kFriday2359_50 + 10)), "sat");
    EXPECT_EQ(localDayName(LocalUnixSecs(0)), "thu");
    // One second before the epoch belongs to the day before. Division that truncates towards zero
    // would put it on day 0 and answer thu.
    EXPECT_EQ(localDayName(LocalUnixSecs(-1)), "wed");
    EXPECT_TRUE(insideSyncWindow({900, 1700, "fri"}, LocalUnixSecs(kFriday2359_50 - 12 * 3600)));
    // A start later than the end does not wrap round midnight: 23:59 lies after 17:00 and the
    // window is still closed.
    EXPECT_FALSE(insideSyncWindow({1700, 900, "montuewedthufrisatsun"}, LocalUnixSecs(kFriday2359_50)));
}

TEST_F(ScheduleTest, FirstPassRunsEveryDutyThenEachByItsPeriod) {
    // Measurement every 300 s, no run cap, a sync attempt every 300 s. The passes below come at 0,
    // 300, 301, 28800 and 28801 seconds.
    THelperSchedule s = make({300, 0, 300});
    s.runDuties(false);
    EXPECT_EQ(duties_.cleanups, 1);
    EXPECT_EQ(duties_.measurements, 1);
    EXPECT_EQ(sync_.starts, 1);
    EXPECT_EQ(duties_.checks, 1);
    advance(300);
    s.runDuties(false);
    EXPECT_EQ(duties_.measurements, 2);  // the measurement is due at its period
    EXPECT_EQ(sync_.attempts, 1);        // a start attempt only after it
    advance(1);
    s.runDuties(false);
    EXPECT_EQ(sync_.attempts, 2);
    EXPECT_EQ(sync_.starts, 1);  // the run under way is kept
    advance(28800 - 301);
    s.runDuties(false);
    // At exactly 28800 s the clean-up is not yet due; it needs one second more, as the sync
    // attempt does.
    EXPECT_EQ(duties_.cleanups, 1);
    advance(1);
    s.runDuties(false);
    EXPECT_EQ(duties_.cleanups, 2);
    // The service check has no period and ran on each of the five passes.
    EXPECT_EQ(duties_.checks, 5);
}

TEST_F(ScheduleTest, WallClockStepsMoveNoPeriod) {
    THelperSchedule s = make({300, 0, 300});
    s.runDuties(false);
    // By wall time the next pass would come 301 - 3600 = -3299 seconds after the first, and
    // nothing would be due. The duties still run, so periods must be measured on the clock that
    // set does not move.
    clock_.set(UtcUnixMillis(clock_.nowUtcUnixMillis().value - 3600 * 1000));  // summer time ends
    advance(301);
    s.runDuties(false);
    EXPECT_EQ(duties_.measurements, 2);
    EXPECT_EQ(sync_.attempts, 2);
}

// Passes come at 0, 60, 61 and 62 seconds. With a cap of 60 the run survives the pass at 60, is
// stopped at 61, and the pass at 62 finds nothing left to stop. A cap of 0 means no limit.
TEST_F(ScheduleTest, CapStopsALongRunOnce) {
    struct Case {
        std::int64_t capSecs;
        int stopsAfter61s;
    } cases[] = {{60, 1}, {0, 0}};
    for (const auto& c : cases) {
        FakeSync sync;
        FakeDuties duties;
        THelperSchedule s(clock_, duties, &sync, {0, c.capSecs, 300}, [] { return TSyncWindow{0, 2359, "fri"}; });
        // Earlier rows and tests may have logged the same line, so the row is judged by the
        // difference.
        int before = countLines("STATUS:  FTP Sync overrunning, will terminate");
        s.runDuties(false);
        advance(60);
        s.runDuties(false);
        EXPECT_EQ(sync.stops, 0) << c.capSecs;
        advance(1);
        s.runDuties(false);
        advance(1);
        s.runDuties(false);
        EXPECT_EQ(sync.stops, c.stopsAfter61s) << c.capSecs;
        EXPECT_EQ(countLines("STATUS:  FTP Sync overrunning, will terminate") - before, c.stopsAfter61s);
    }
}

TEST_F(ScheduleTest, WindowClosingAtMidnightIntoSaturdayStopsTheRun) {
    // Starts at 23:59:50, which counts as 2359 and is still inside the window, since the end
    // minute is included.
    clock_.set(UtcUnixMillis(kFriday2359_50 * 1000));
    THelperSchedule s = make({0, 0, 300}, {0, 2359, "montuewedthufri"});
    s.runDuties(false);
    EXPECT_TRUE(sync_.running);
    // Now it is 00:00:10 on Saturday, a day the window does not list.
    advance(20);
    s.runDuties(false);
    EXPECT_FALSE(sync_.running);
    EXPECT_EQ(countLines("STATUS:  FTP Sync operating out of time window, will terminate"), 1);
    // More than the 300 s sync period has passed, so an attempt would be due if the window were
    // open.
    advance(400);
    s.runDuties(false);
    EXPECT_EQ(sync_.starts, 1);
}

TEST_F(ScheduleTest, WindowsThatNeverOpen) {
    struct Case {
        const char* name;
        THelperPeriods periods;
        TSyncWindow window;
        bool terminated;
    } cases[] = {
        {"sync disabled", {0, 0, 0}, {0, 2359, "montuewedthufrisatsun"}, false},
        {"start after end", {0, 0, 300}, {1700, 900, "montuewedthufrisatsun"}, false},
        {"not today", {0, 0, 300}, {0, 2359, "satsun"}, false},
        {"stopping", {0, 0, 300}, {0, 2359, "fri"}, true},
    };
    for (const auto& c : cases) {
        FakeSync sync;
        FakeDuties duties;
        THelperSchedule s(clock_, duties, &sync, c.periods, [&] { return c.window; });
        s.runDuties(c.terminated);
        // 1000 s is well past the 300 s period, so the second pass shows that the refusal was not
        // just a matter of waiting.
        advance(1000);
        s.runDuties(c.terminated);
        EXPECT_EQ(sync.attempts, 0) << c.name;
    }
    // A disabled sync leaves a run alone; a closed window ends it.
    FakeSync running;
    running.running = true;
    FakeDuties duties;
    // This window is closed as well, since 1700 is after 900, but a sync period of 0 switches off
    // the window check along with the starts.
    THelperSchedule disabled(clock_, duties, &running, {0, 0, 0}, [] { return TSyncWindow{1700, 900, ""}; });
    disabled.runDuties(false);
    EXPECT_EQ(running.stops, 0);
}

TEST_F(ScheduleTest, FailingDutyIsLoggedAndWaitsForItsNextTime) {
    duties_.failCleanup = true;
    THelperSchedule s = make({300, 0, 0});
    s.runDuties(false);
    // No time passes between the two calls. The clean-up is not tried again, so its time must be
    // noted even when it throws.
    s.runDuties(false);
    EXPECT_EQ(duties_.cleanups, 1);
    EXPECT_EQ(duties_.checks, 2);  // the other duties go on
    EXPECT_EQ(countLines("SEVERE:  The helper's temporary file clean-up failed: std::runtime_error: disk gone"), 1);
}

TEST_F(ScheduleTest, StoppingMainServiceIsNotChecked) {
    duties_.stopping = true;
    THelperSchedule s = make({0, 0, 0});
    s.runDuties(false);
    s.runDuties(false);
    EXPECT_EQ(duties_.checks, 0);
    EXPECT_EQ(duties_.measurements, 0);  // a period of 0 measures only on announce ticks
    // The stopping state is asked for on each pass, so two passes log two lines and skip the check
    // both times.
    EXPECT_EQ(countLines("FINE:  MR service is stopping"), 2);
}

}  // namespace
}  // namespace mosaro
