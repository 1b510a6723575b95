/*
 * Drives ServiceControl against a scripted manager and a clock that moves only when someone
 * sleeps, so waits of minutes take no real time. The script supplies the states that queries see,
 * while start and stop requests are counted and can be made to fail. The tests then read the list
 * of sleeps, which shows both the poll interval and how long the control was ready to wait. They
 * cover the interval, progress by checkpoint, timeouts, refusals, stops already under way and
 * restarts.
 */
#include "serviceControl.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "serviceErrors.h"
#include "win32Error.h"

namespace mosaro {
namespace {

class FakeClock : public IServiceWaitClock {
public:
    uint64_t now = 1000000;
    std::vector<uint32_t> sleeps;
    uint64_t tickMs() override { return now; }
    // Sleeping moves the clock by exactly the time asked for, so elapsed time is the sum of the
    // recorded sleeps.
    void sleepMs(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
};

// Answers queries from a script; the last entry repeats.
class ScriptedManager : public IServiceManager {
public:
    std::deque<ServiceStatus> script;
    ServiceStatus afterStop{ServiceState::stopPending, 0, 0};
    int startError = 0, stopError = 0, queryError = 0;
    int starts = 0, stops = 0;

    const char* backendName() const override { return "scripted"; }
    bool exists(const std::string&) override { return queryError != serviceError::doesNotExist; }
    // The script needs at least one entry unless queryError is set, because front() on an empty
    // deque is undefined. The last entry is never removed, so a single entry describes a service
    // that stays in its state for good.
    ServiceStatus query(const std::string&) override {
        if (queryError) throw EOSError(queryError);
        ServiceStatus s = script.front();
        if (script.size() > 1) script.pop_front();
        return s;
    }
    ServiceStatus start(const std::string& name) override {
        // Counted before the error is thrown, so a refused request shows up in the count too. The
        // reply is a pending start; how the start ends comes from the script.
        ++starts;
        if (startError) throw EOSError(startError);
        return ServiceStatus{ServiceState::startPending, 0, 0};
    }
    ServiceStatus stop(const std::string& name) override {
        ++stops;
        if (stopError) throw EOSError(stopError);
        return afterStop;
    }
    void setDescription(const std::string&, const std::string&) override {}
    void install(const ServiceUnitDefinition&) override {}
    void uninstall(const std::string&) override {}
};

ServiceStatus st(ServiceState s, uint32_t cp = 0, uint32_t hint = 0) { return {s, cp, hint}; }

struct Fixture {
    ScriptedManager manager;
    FakeClock clock;
    ServiceControl control{manager, clock};
};

// Puts the class name before the message, so a test also pins down which exception type comes out.
// Exceptions not derived from Exception pass through and fail the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.className()) + ": " + e.what();
    }
    return "no failure";
}

TEST(ServiceControl, PollIntervalFollowsTheWaitHint) {
    // The rows fit a tenth of the hint, held between 1000 and 10000 ms: 15000 gives 1500, 2000
    // would give 200 and is raised to 1000, and 200000 would give 20000 and is cut to 10000.
    struct {
        uint32_t hint, interval;
    } cases[] = {{0, 1000}, {2000, 1000}, {15000, 1500}, {30000, 3000}, {60000, 6000}, {200000, 10000}};
    for (auto c : cases) EXPECT_EQ(servicePollInterval(c.hint), c.interval) << c.hint;
}

TEST(ServiceControl, StartWaitsWhileTheCheckPointAdvances) {
    Fixture f;
    // 60 s without progress are allowed with a 60000 ms hint; each advance restarts that allowance.
    for (uint32_t cp = 1; cp <= 3; ++cp)
        for (int i = 0; i < 10; ++i) f.manager.script.push_back(st(ServiceState::startPending, cp, 60000));
    // Thirty pending answers polled every 6000 ms add up to about 180 s, three times the
    // allowance, so this start succeeds only if each new checkpoint restarts the count.
    f.manager.script.push_back(st(ServiceState::running));
    f.control.startService("svc", true);
    ASSERT_FALSE(f.clock.sleeps.empty());
    EXPECT_EQ(f.clock.sleeps.front(), 6000u);
    EXPECT_EQ(f.manager.starts, 1);
}

TEST(ServiceControl, StartTimesOutWithoutProgress) {
    Fixture f;
    f.manager.script = {st(ServiceState::startPending, 1, 2000)};
    EXPECT_EQ(failure([&] { f.control.startService("svc", true); }),
              "Exception: svc: timed out waiting for service to start");
    // 2000 ms hint: polled every second, and the 30 s floor holds.
    EXPECT_EQ(f.clock.sleeps.front(), 1000u);
    // Thirty sleeps of 1000 ms only reach the 30 s limit; the limit has to be passed, which takes
    // the 31st. In the same way 10 polls of 6000 ms make exactly 60 s below, and the 11th ends the
    // wait.
    EXPECT_EQ(f.clock.sleeps.size(), 31u);

    Fixture g;
    g.manager.script = {st(ServiceState::startPending, 1, 60000)};
    EXPECT_THROW(g.control.startService("svc", true), Exception);
    EXPECT_EQ(g.clock.sleeps.size(), 11u);  // 6000 ms polls, 60 s allowed
}

TEST(ServiceControl, StartReportsTheStateItEndedIn) {
    Fixture f;
    f.manager.script = {st(ServiceState::startPending, 1, 5500), st(ServiceState::stopped)};
    // The message gives the state as its number, and stopped is 1.
    EXPECT_EQ(failure([&] { f.control.startService("svc", true); }), "Exception: svc: failed to start, now in state 1");
}

TEST(ServiceControl, StartRefusalsCarryTheSystemText) {
    Fixture f;
    f.manager.startError = serviceError::alreadyRunning;
    EXPECT_EQ(failure([&] { f.control.startService("svc", false); }),
              "Win32Exception: An instance of the service is already running.");
    f.manager.startError = serviceError::doesNotExist;
    EXPECT_EQ(failure([&] { f.control.startService("svc", true); }),
              "Win32Exception: The specified service does not exist as an installed service.");
    Fixture g;
    g.manager.script = {st(ServiceState::running)};
    g.control.startService("svc", false);
    // Without waiting, an accepted start request is enough and no time is spent polling.
    EXPECT_TRUE(g.clock.sleeps.empty());
}

TEST(ServiceControl, StopOfAStoppedServiceSendsNoControl) {
    Fixture f;
    f.manager.script = {st(ServiceState::stopped)};
    f.control.stopService("svc", true);
    EXPECT_EQ(f.manager.stops, 0);
    EXPECT_TRUE(f.clock.sleeps.empty());
}

TEST(ServiceControl, StopWaitsForSomeoneElsesStopFirst) {
    Fixture f;
    // The service is already stopping, so no second control is sent and the wait only follows the
    // stop under way. A hint of 7500 gives 750 ms, raised to 1000, and two sleeps separate the
    // three answers.
    f.manager.script = {st(ServiceState::stopPending, 1, 7500), st(ServiceState::stopPending, 2, 7500),
                        st(ServiceState::stopped)};
    f.control.stopService("svc", true);
    EXPECT_EQ(f.manager.stops, 0);
    EXPECT_EQ(f.clock.sleeps, (std::vector<uint32_t>{1000, 1000}));

    Fixture g;
    g.manager.script = {st(ServiceState::stopPending, 1, 7500)};
    EXPECT_EQ(failure([&] { g.control.stopService("svc", true); }),
              "Exception: svc: timed out waiting for service to stop");
    EXPECT_EQ(g.manager.stops, 0);
}

TEST(ServiceControl, StopWithoutWaitReturnsAfterOneInterval) {
    Fixture f;
    f.manager.script = {st(ServiceState::running), st(ServiceState::stopPending, 1, 7500)};
    // The interval comes from the reply to the stop request: 30000 gives 3000 ms. The hint of 7500
    // in the script would have given 1000.
    f.manager.afterStop = st(ServiceState::stopPending, 0, 30000);
    f.control.stopService("svc", false);
    EXPECT_EQ(f.manager.stops, 1);
    EXPECT_EQ(f.clock.sleeps, (std::vector<uint32_t>{3000}));

    // A stop control that already reports stopped returns at once.
    Fixture g;
    g.manager.script = {st(ServiceState::running)};
    g.manager.afterStop = st(ServiceState::stopped);
    g.control.stopService("svc", false);
    EXPECT_TRUE(g.clock.sleeps.empty());
}

TEST(ServiceControl, StopWaitsUntilStoppedOrTimesOut) {
    Fixture f;
    // The first answer is used up before the stop control is sent; the other three each follow one
    // sleep.
    f.manager.script = {st(ServiceState::running), st(ServiceState::stopPending, 1, 7500),
                        st(ServiceState::stopPending, 2, 7500), st(ServiceState::stopped)};
    f.control.stopService("svc", true);
    EXPECT_EQ(f.clock.sleeps.size(), 3u);

    Fixture g;
    g.manager.script = {st(ServiceState::running), st(ServiceState::stopPending, 1, 7500)};
    EXPECT_EQ(failure([&] { g.control.stopService("svc", true); }),
              "Exception: svc: timed out waiting for service to stop");
}

TEST(ServiceControl, StopRefusals) {
    Fixture f;  // already inactive when the control arrives: done
    f.manager.script = {st(ServiceState::running)};
    f.manager.stopError = serviceError::notActive;
    EXPECT_NO_THROW(f.control.stopService("svc", true));

    Fixture g;
    g.manager.script = {st(ServiceState::running)};
    // A refused stop comes out as EOSError with the code in its text, whereas a refused start
    // comes out as Win32Exception with the system text alone.
    g.manager.stopError = serviceError::accessDenied;
    EXPECT_EQ(failure([&] { g.control.stopService("svc", true); }),
              "EOSError: Win32 Error.  Code: 5.\nAccess is denied.");
}

TEST(ServiceControl, StateTestsOfAnUnknownServiceFail) {
    Fixture f;
    f.manager.queryError = serviceError::doesNotExist;
    EXPECT_EQ(failure([&] { f.control.serviceStateIn("nope", {ServiceState::running}); }),
              "EOSError: Win32 Error.  Code: 1060.\nThe specified service does not exist as an installed service.");
    Fixture g;
    g.manager.script = {st(ServiceState::stopPending)};
    EXPECT_TRUE(g.control.serviceStateIn("svc", {ServiceState::stopPending, ServiceState::running}));
    EXPECT_FALSE(g.control.serviceStateIn("svc", {ServiceState::stopped}));
}

TEST(ServiceControl, RestartStopsThenStarts) {
    Fixture f;
    // The stop sees running, sends its control, sleeps one interval and sees stopped; the last
    // answer is left for the wait after the start. A script without the stopped entry would never
    // let the restart get as far as starting.
    f.manager.script = {st(ServiceState::running), st(ServiceState::stopped), st(ServiceState::running)};
    f.manager.afterStop = st(ServiceState::stopPending, 0, 2000);
    f.control.restartService("svc", true);
    EXPECT_EQ(f.manager.stops, 1);
    EXPECT_EQ(f.manager.starts, 1);
}

}  // namespace
}  // namespace mosaro
