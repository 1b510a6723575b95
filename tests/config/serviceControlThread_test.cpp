/*
 * Tests starting, stopping and restarting the pair of services mosaro4 and mr4help through a fake
 * service manager that holds their states and records the controls sent. The first test calls the
 * control routine directly, and the second runs it in its managed thread to see a failure travel
 * to the listener. The last derives the dialog's buttons from the states. The clock does not
 * really wait, so the tests need no real time for state changes.
 */
#include "serviceControlThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "configTestSupport.h"

namespace mosaro {
namespace {

using testing::FakeServiceManager;
using testing::InstantWaitClock;
using S = ServiceState;
using M = TServiceControlMode;

// The states before the run and the exact controls expected from it, in order.
struct ControlCase {
    M mode;
    S main;
    S helper;
    std::vector<std::string> calls;
};

TEST(ServiceControlThreadTest, EachModeSendsOnlyTheControlsNeeded) {
    // A service already in the wanted state is left alone, and mosaro4 is handled before mr4help.
    // A restart with mosaro4 stopped and mr4help running therefore sends one start for the first,
    // then a stop and a start for the second.
    const ControlCase cases[] = {
        {M::start, S::running, S::stopped, {"start mr4help"}},
        {M::start, S::stopped, S::stopped, {"start mosaro4", "start mr4help"}},
        {M::stop, S::stopped, S::stopped, {}},
        {M::stop, S::running, S::stopped, {"stop mosaro4"}},
        {M::restart, S::stopped, S::running, {"start mosaro4", "stop mr4help", "start mr4help"}},
    };
    for (const ControlCase& c : cases) {
        // A new manager for each case keeps the recorded calls of one case out of the next.
        FakeServiceManager manager;
        manager.states = {{"mosaro4", c.main}, {"mr4help", c.helper}};
        InstantWaitClock clock;
        ServiceControl services(manager, clock);
        runServiceControl(c.mode, services);
        EXPECT_EQ(manager.calls, c.calls) << serviceControlVerb(c.mode);
    }
}

TEST(ServiceControlThreadTest, AFailureEndsTheRunAndReachesTheListener) {
    FakeServiceManager manager;
    manager.states = {{"mosaro4", S::stopped}, {"mr4help", S::stopped}};
    // The start of mosaro4 fails with error 5, which reaches the listener as the text "Access is
    // denied."
    manager.failStart["mosaro4"] = 5;
    InstantWaitClock clock;
    ServiceControl services(manager, clock);

    struct Listener : IThreadNotifiable {
        std::atomic<bool> finished{false};
        TThreadResult result;
        void threadFinished(TBaseManagedThread*, const TThreadResult& r) override {
            // The result is stored before the atomic flag is set, so whoever sees finished as true
            // can read a complete result.
            result = r;
            finished = true;
        }
    } listener;
    // The thread object is not deleted here, because stopAndFree below also releases it and the
    // pointer must not be used afterwards.
    auto* thread = new TServiceControlThread(&listener, M::start, services);
    thread->start();
    thread->waitFor(10000);
    thread->stopAndFree(true, 3000);
    EXPECT_TRUE(listener.finished);
    EXPECT_FALSE(listener.result.success);
    EXPECT_EQ(listener.result.message, "Access is denied.");
    // mr4help was stopped too, but no start was sent for it, because the first failure ends the
    // run.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"start mosaro4"}));
}

TEST(ServiceControlThreadTest, ButtonsFollowTheStates) {
    struct Case {
        bool installed;
        std::map<std::string, S> states;
        // The values stand for start button, stop button and stopped label. One service running
        // and one stopped enables both buttons, while a pending mosaro4 disables both. With
        // installed false a stopped mr4help is ignored, so the label stays hidden.
        TServiceButtons expected;
    } cases[] = {
        {true, {{"mosaro4", S::running}, {"mr4help", S::running}}, {false, true, false}},
        {true, {{"mosaro4", S::running}, {"mr4help", S::stopped}}, {true, true, true}},
        {true, {{"mosaro4", S::stopped}, {"mr4help", S::stopped}}, {true, false, true}},
        {true, {{"mosaro4", S::startPending}, {"mr4help", S::running}}, {false, false, false}},
        {false, {{"mosaro4", S::running}, {"mr4help", S::stopped}}, {false, true, false}},
        {true, {{"mr4help", S::stopped}}, {false, false, true}},
    };
    for (const Case& c : cases) {
        FakeServiceManager manager;
        manager.states = c.states;
        InstantWaitClock clock;
        ServiceControl services(manager, clock);
        TServiceButtons b = serviceButtons(c.installed, services);
        EXPECT_EQ(b.startEnabled, c.expected.startEnabled);
        EXPECT_EQ(b.stopEnabled, c.expected.stopEnabled);
        EXPECT_EQ(b.stoppedLabelVisible, c.expected.stoppedLabelVisible);
        // Working out the buttons must read states without sending any control.
        EXPECT_TRUE(manager.calls.empty());
    }
    EXPECT_EQ(serviceWaitTitle("Mosaro", M::restart), "Mosaro services are being restarted.");
}

}  // namespace
}  // namespace mosaro
