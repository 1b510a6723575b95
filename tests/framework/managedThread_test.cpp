/*
 * Runs real threads against the events, the managed thread classes and the synchronizer, and
 * judges them by what they leave behind. Test bodies are lambdas given to TestThread. They report
 * through atomics or captured locals, while a destroyed counter shows when the heap-allocated
 * thread object was freed. The fixture makes the test's own thread serve the call queue; the
 * ThreadSynchronizerTest cases leave that role empty or give it to a thread that never serves.
 * Captured locals have to outlive the worker, so tests wait for its end before they return.
 */
#include "managedThread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "threadSynchronizer.h"
#include "win32Error.h"

using namespace mosaro;
using namespace std::chrono_literals;

namespace {

// Polls a condition for up to five seconds.
bool eventually(const std::function<bool()>& cond) {
    // Only sleeps between checks and does not serve the call queue, so a condition that depends on
    // a synchronize call to this thread would not come true here.
    for (int i = 0; i < 500; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look after the last sleep, so a change within those 10 ms still counts.
    return cond();
}

// Runs a body given by the test and counts its own destruction.
class TestThread : public TManagedThread {
public:
    // destroyed may be null, and then the end goes uncounted. Otherwise the counter must outlive
    // the object, since the destructor writes to it.
    TestThread(std::function<void(TestThread&)> body, std::atomic<int>* destroyed,
               IThreadNotifiable* notifiable = nullptr)
        : TManagedThread(notifiable), body_(std::move(body)), destroyed_(destroyed) {}
    ~TestThread() override {
        if (destroyed_) ++*destroyed_;
    }
    // The time-out message and the exception hook both carry this name, and two tests compare it
    // literally.
    const char* className() const noexcept override { return "TTestThread"; }
    using TBaseManagedThread::sleep;

protected:
    // Runs on the worker. What the body throws is not caught here but passes on to the base class.
    void execute() override { body_(*this); }

private:
    std::function<void(TestThread&)> body_;
    std::atomic<int>* destroyed_;
};

// Ends through its go flag instead of a stop. No test calls stopAndFree on it, so a rise of the
// counter shows that it freed itself.
class AutoThread : public TAutoFreeThread {
public:
    AutoThread(std::atomic<bool>* go, std::atomic<int>* destroyed) : go_(go), destroyed_(destroyed) {}
    ~AutoThread() override { ++*destroyed_; }

protected:
    void execute() override {
        while (!go_->load()) std::this_thread::sleep_for(1ms);
    }

private:
    std::atomic<bool>* go_;
    std::atomic<int>* destroyed_;
};

// The test's thread serves the call queue, as a GUI thread would.
class ManagedThreadTest : public ::testing::Test {
protected:
    void SetUp() override { threadSynchronizer().registerMainThread(); }
    void TearDown() override {
        // One call runs at most one entry and returns true once none is left, so only a loop
        // empties what a test left behind before the role is given up.
        while (!threadSynchronizer().processQueue()) {
        }
        threadSynchronizer().unregisterMainThread();
    }
};

}  // namespace

TEST(TEventTest, AutoResetReleasesOneWaitManualStays) {
    TEvent autoEvent(TEvent::Reset::Auto);
    // A wait of 0 only polls: it returns the state at once and does not block.
    EXPECT_FALSE(autoEvent.wait(0));
    autoEvent.set();
    autoEvent.set();  // two sets before a wait still release one wait
    EXPECT_TRUE(autoEvent.wait(0));
    // The wait before this one consumed the signal, and the second set was not stored as an extra
    // one.
    EXPECT_FALSE(autoEvent.wait(0));

    TEvent manual(TEvent::Reset::Manual, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.isSignalled());

    TEvent a(TEvent::Reset::Auto), b(TEvent::Reset::Auto);
    // -1 as a result means that the 10 ms ran out; otherwise the result is the position in the
    // list, so b gives 1. As a time, -1 means no limit.
    EXPECT_EQ(TEvent::waitAny({&a, &b}, 10), -1);
    b.set();
    EXPECT_EQ(TEvent::waitAny({&a, &b}, -1), 1);
    // waitAny consumes the auto-reset event it reports, just as wait does.
    EXPECT_FALSE(b.isSignalled());
}

TEST(TEventTest, SetFromAnotherThreadEndsUnlimitedWait) {
    TEvent e(TEvent::Reset::Auto);
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    // Passes whichever side is first, because the event keeps its signal until a wait takes it.
    EXPECT_TRUE(e.wait(-1));
    // The worker may still be inside set() when the wait returns, so it has to end before e goes
    // out of scope.
    t.join();
}

TEST_F(ManagedThreadTest, SleepResults) {
    std::atomic<int> destroyed{0};
    std::atomic<int> step{0};
    std::vector<std::string> seen;  // written by the thread, read after it ended
    auto* t = new TestThread(
        [&](TestThread& self) {
            // Here -1 is no unlimited wait as it is for TEvent: sleep returns false at once, as it
            // does for 0.
            seen.push_back(self.sleep(-1) ? "true" : "false");
            seen.push_back(self.sleep(0) ? "true" : "false");
            // A wake-up sent before the sleep is kept, so the following sleep(0) returns true.
            self.wakeUp();
            seen.push_back(self.sleep(0) ? "true" : "false");
            // Tells the test that its wakeUp can come now. If it lands before the sleep begins it
            // is kept, so no exact timing is needed.
            step = 1;
            seen.push_back(self.sleep(10000) ? "true" : "false");  // woken by the test
            step = 2;
            try {
                self.sleep(10000);  // ended by the stop
            } catch (const InterruptedException& e) {
                seen.push_back(e.what());
                // Thrown on so that the interruption leaves execute() as it would without this
                // catch.
                throw;
            }
        },
        &destroyed);
    t->start();
    ASSERT_TRUE(eventually([&] { return step == 1; }));
    t->wakeUp();
    ASSERT_TRUE(eventually([&] { return step == 2; }));
    // Waits for the end and deletes the object: t is invalid afterwards, and seen can be read
    // without a lock.
    t->stopAndFree(true, 5000);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"false", "false", "true", "true", "sleep interrupted"}));
}

TEST_F(ManagedThreadTest, WaitForEventTimesOutWithInterruptAndResetsEvent) {
    std::atomic<int> destroyed{0};
    TEvent event(TEvent::Reset::Manual);
    std::string outcome;
    bool resetAfter = false;
    auto* t = new TestThread(
        [&](TestThread& self) {
            try {
                // Nobody has set the event, so after 20 ms the call throws InterruptedException
                // instead of returning a result.
                self.waitForEvent(event, 20);
                outcome = "returned";
            } catch (const InterruptedException& e) {
                outcome = "interrupted:" + std::string(e.what());
            }
            event.set();
            self.waitForEvent(event, 1000);  // signalled: returns and resets
            // The event is manual-reset and a plain wait would leave it signalled, so a cleared
            // state proves that waitForEvent did the reset.
            resetAfter = !event.isSignalled();
        },
        &destroyed);
    t->start();
    // Waits for the end but keeps the object, which stopAndFree deletes further down. The plain
    // locals are read only after this.
    t->waitFor(5000);
    EXPECT_EQ(outcome, "interrupted:");
    EXPECT_TRUE(resetAfter);
    t->stopAndFree(true, 1000);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedThreadTest, StopTimeoutLeavesThreadRunningThenItFreesItself) {
    std::atomic<int> destroyed{0};
    std::atomic<bool> release{false};
    auto* t = new TestThread(
        [&](TestThread&) {
            while (!release) std::this_thread::sleep_for(1ms);  // ignores its stop
        },
        &destroyed);
    t->start();
    // The id stays 0 until the thread runs. It is copied before the stop because the expected
    // message contains it.
    ASSERT_TRUE(eventually([&] { return t->threadId() != 0; }));
    const int tid = t->threadId();
    try {
        t->stopAndFree(true, 300);
        FAIL() << "no time-out";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(std::string(e.what()), jqFormat("Timed out waiting for thread %d (TTestThread) to finish", tid));
    }
    // After the time-out the object must stay alive, as its thread is still running in it.
    EXPECT_EQ(destroyed, 0);
    // From here the thread may end and delete itself at any moment, so t must not be touched
    // again.
    release = true;
    EXPECT_TRUE(eventually([&] { return destroyed == 1; }));
}

TEST_F(ManagedThreadTest, NeverStartedAndUnwaitedThreadsAreFreed) {
    std::atomic<int> destroyed{0};
    (new TestThread([](TestThread&) {}, &destroyed))->stopAndFree(true, 1000);
    // Without a running thread there is nothing to wait for, and the object is already gone when
    // stopAndFree returns.
    EXPECT_EQ(destroyed, 1);

    auto* sleeper = new TestThread([](TestThread& self) { self.sleep(60000); }, &destroyed);
    sleeper->start();
    // false returns without waiting. The stop interrupts the 60 s sleep and the thread frees
    // itself later, hence the polling, whose 5 s limit is far below the sleep's own end.
    sleeper->stopAndFree(false, 0);
    EXPECT_TRUE(eventually([&] { return destroyed == 2; }));

    // Holds the body until start() has returned, so the object cannot free itself while the test
    // is still using it.
    std::atomic<bool> go{false};
    auto* autoThread = new AutoThread(&go, &destroyed);
    autoThread->start();
    go = true;
    EXPECT_TRUE(eventually([&] { return destroyed == 3; }));
}

TEST_F(ManagedThreadTest, SecondStartRaises) {
    std::atomic<int> destroyed{0};
    auto* t = new TestThread([](TestThread&) {}, &destroyed);
    t->start();
    // Refused whether or not the empty body has already ended; the object stays valid and still
    // needs its stopAndFree.
    EXPECT_THROW(t->start(), Win32Exception);
    t->stopAndFree(true, 5000);
}

namespace {
// Records the end notice. success starts as true, so a later false can only come from the result
// passed in.
struct Owner : IThreadNotifiable {
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    bool success = true;
    void threadFinished(TBaseManagedThread*, const TThreadResult& r) override {
        onMain = threadSynchronizer().isMainThread();
        success = r.success;
        ++calls;
    }
};
}  // namespace

TEST_F(ManagedThreadTest, SynchronizeAndEndNoticeRunWhileMainWaits) {
    std::atomic<int> destroyed{0};
    Owner owner;
    std::thread::id ranOn;
    auto* t = new TestThread(
        [&](TestThread& self) {
            self.synchronize([&] { ranOn = std::this_thread::get_id(); });
            // Marks the run as failed without an exception; the notice must carry this result.
            self.getResult().setFailed("bad", "detail");
        },
        &destroyed, &owner);
    t->start();
    t->waitFor(10000);  // serves the queue, or the worker never gets past synchronize
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Checked right after waitFor, without polling: the notice has to be delivered before that
    // call returns.
    EXPECT_EQ(owner.calls, 1);
    EXPECT_TRUE(owner.onMain);
    EXPECT_FALSE(owner.success);
    t->stopAndFree(true, 1000);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedThreadTest, QueueRunsInOrderAtNextProcessAndSwallowsErrors) {
    std::vector<int> order;
    auto& sync = threadSynchronizer();
    sync.queue(nullptr, [&] { order.push_back(1); });
    sync.queue(nullptr, [&] { throw Exception("ignored"); });
    sync.queue(nullptr, [&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());  // even on the main thread, nothing runs at once
    // Three entries wait. The first call runs 1 and returns false, the second swallows the
    // exception and returns false, the third runs 3 and returns true. An empty queue gives true as
    // well.
    EXPECT_FALSE(sync.processQueue());
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_FALSE(sync.processQueue());
    EXPECT_TRUE(sync.processQueue());
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_TRUE(sync.processQueue());

    int direct = 0;
    sync.synchronize(nullptr, [&] { direct = 1; });  // on the main thread: at once
    EXPECT_EQ(direct, 1);
}

TEST(ThreadSynchronizerTest, SynchronizeWithNobodyServingRaises) {
    std::atomic<bool> raised{false};
    std::thread worker([&] {
        try {
            // No fixture here, so no thread is registered to serve, and the call has to throw
            // instead of waiting forever.
            threadSynchronizer().synchronize(nullptr, [] {});
        } catch (const Exception&) {
            raised = true;
        }
    });
    worker.join();
    EXPECT_TRUE(raised);
}

TEST(ThreadSynchronizerTest, WaitingCallerGivesUpWhenServingStops) {
    std::atomic<int> outcome{0};
    std::atomic<bool> registered{false}, stop{false};
    // Registers as the serving thread but never processes the queue, so a synchronize call can
    // only wait.
    std::thread mainLike([&] {
        threadSynchronizer().registerMainThread();
        registered = true;
        while (!stop) std::this_thread::sleep_for(1ms);
        threadSynchronizer().unregisterMainThread();
    });
    ASSERT_TRUE(eventually([&] { return registered.load(); }));
    std::thread worker([&] {
        try {
            threadSynchronizer().synchronize(nullptr, [] {});
            outcome = 1;
        } catch (const Exception&) {
            outcome = 2;
        }
    });
    // Gives the worker time to queue its call and wait. If it is slower than that, nobody serves
    // any more and the call throws too, so the outcome is 2 either way.
    std::this_thread::sleep_for(50ms);
    stop = true;
    mainLike.join();
    worker.join();
    EXPECT_EQ(outcome, 2);
    EXPECT_TRUE(threadSynchronizer().processQueue());  // the entry was taken back
}

TEST_F(ManagedThreadTest, WaitForEndsOnExtraEvent) {
    std::atomic<int> destroyed{0};
    auto* t = new TestThread([](TestThread& self) { self.sleep(60000); }, &destroyed);
    t->start();
    TEvent extra(TEvent::Reset::Manual, true);
    // The extra event is already signalled, so the wait ends by exception long before 5 s. The
    // thread itself sleeps on and still has to be stopped.
    EXPECT_THROW(t->waitFor(5000, &extra), InterruptedException);
    t->stopAndFree(true, 5000);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedThreadTest, PriorityIsRelativeToProcessNiceAndRefusalIsNoError) {
    std::atomic<int> destroyed{0};
    std::atomic<bool> lowered{false};
    // -100 lies outside the nice range and so means "not read yet"; -1 would be a possible real
    // value.
    std::atomic<int> niceSeen{-100};
    auto* t = new TestThread(
        [&](TestThread& self) {
            while (!lowered) self.sleep(5);
            errno = 0;
            // On Linux, id 0 reads the nice value of the calling thread, so this has to run inside
            // the body.
            niceSeen = getpriority(PRIO_PROCESS, 0);
            self.sleep(60000);
        },
        &destroyed);
    t->setPriority(0);  // before start: applied when the body starts
    t->start();
    ASSERT_TRUE(eventually([&] { return t->threadId() != 0; }));
    lowered = true;
    ASSERT_TRUE(eventually([&] { return niceSeen != -100; }));
    // Priority 0 arrives as nice 19, the weakest value Linux has.
    EXPECT_EQ(niceSeen, 19);
    EXPECT_EQ(t->getPriority(), 0);
    // Back to normal is a raise an unprivileged process may be refused: never an error.
    bool applied = t->setPriority(3);
    if (applied) {
        EXPECT_EQ(t->getPriority(), 3);
    }
    // A value out of range is a caller's error and throws, unlike a refusal by the system, which
    // only returns false.
    EXPECT_THROW(t->setPriority(7), Exception);
    t->stopAndFree(true, 5000);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedThreadTest, StopTokenIsRequestedByStop) {
    std::atomic<int> destroyed{0};
    std::atomic<bool> sawStop{false};
    auto* t = new TestThread(
        [&](TestThread& self) {
            std::stop_token token = self.stopToken();
            while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
            // The token and terminated() must report the same stop. The body polls and never
            // sleeps through the thread class, so no interruption ends it.
            sawStop = self.terminated();
        },
        &destroyed);
    t->start();
    t->stopAndFree(true, 5000);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ManagedThreadTest, HolderStopsItsThreadAndReportsAFailedStopToTheHook) {
    std::atomic<int> destroyed{0};
    {
        auto held = makeManagedThread(5000, new TestThread([](TestThread& self) { self.sleep(60000); }, &destroyed));
        held->start();
    }
    EXPECT_EQ(destroyed, 1);  // the sleeper was stopped and freed with its holder

    // Static because the handler lambda captures nothing and still has to reach the counter.
    static std::atomic<int> reported{0};
    setUnhandledThreadExceptionHandler([](std::exception_ptr, const char* name) {
        if (std::string(name) == "TTestThread") ++reported;
    });
    std::atomic<bool> release{false};
    auto stubborn = [&](TestThread&) {
        while (!release) std::this_thread::sleep_for(1ms);
    };
    {
        // Leaving the scope stops the thread with a limit of 100 ms. The body ignores that, and
        // the time-out goes to the hook instead of out of the destructor.
        auto held = makeManagedThread(100, new TestThread(stubborn, &destroyed));
        held->start();
    }
    EXPECT_EQ(reported, 1);
    auto held = makeManagedThread(100, new TestThread(stubborn, &destroyed));
    held->start();
    // An explicit stop gives the time-out to its caller instead. The holder is empty afterwards,
    // so its destructor does not try a second stop.
    EXPECT_THROW(stopAndFree(held), TimeoutException);
    EXPECT_EQ(held.get(), nullptr);
    setUnhandledThreadExceptionHandler(nullptr);
    release = true;
    // One sleeper and two stubborn threads make 3. Waiting for them also keeps release and
    // destroyed alive until the last thread is done with them.
    EXPECT_TRUE(eventually([&] { return destroyed == 3; }));
}
