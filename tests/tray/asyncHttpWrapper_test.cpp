// Background requests against a real loopback server: bodies, conditional
// GETs and 304, time-outs, and an abort while the server hangs.
#include "asyncHttpWrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "httpTrayRequester.h"
#include "threadSynchronizer.h"
#include "trayTestServer.h"

namespace mosaro {
namespace {

// The fixture is itself the owner that background requests report to. It registers the test thread
// as the main thread, and serveUntil() then works off the call queue there; threadFinished()
// arrives during that loop and stores the outcome for the test to read.
class AsyncHttpTest : public ::testing::Test, public IThreadNotifiable {
protected:
    void SetUp() override { threadSynchronizer().registerMainThread(); }
    void TearDown() override { threadSynchronizer().unregisterMainThread(); }

    // The cast holds because the tests start only TAsyncHttpWrapper threads with this owner. The
    // time is copied here, so the tests need not touch the thread object once it has finished.
    void threadFinished(TBaseManagedThread* thread, const TThreadResult& r) override {
        ++finished;
        onMainThread = threadSynchronizer().isMainThread();
        result = r;
        time = static_cast<TAsyncHttpWrapper*>(thread)->time();
    }
    // Serves the call queue until the predicate holds (at most 20 s).
    template <class P>
    bool serveUntil(P done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (threadSynchronizer().processQueue()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asks once more, so a request that finished in the last round before the deadline still
        // counts.
        return done();
    }
    std::unique_ptr<THttpWrapper> client(int readTimeoutMs = 10000) {
        return std::make_unique<THttpWrapper>(nullptr, nullptr, readTimeoutMs, 5000, 0);
    }
    // The pointer is ignored, which allows the start call to be written as the argument and a
    // thread that was already told to free itself to be passed.
    void runToEnd(TAsyncHttpWrapper*) {
        ASSERT_TRUE(serveUntil([this] { return finished > 0; }));
    }

    test::TrayTestServer server;
    int finished = 0;
    bool onMainThread = false;
    TThreadResult result;
    LocalUnixSecs time{0};
};

TEST_F(AsyncHttpTest, PlainGetHandsTheBodyToTheOwnerOnTheMainThread) {
    runToEnd(getAsync(client(), server.url("/busy"), this));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(onMainThread);
    ASSERT_TRUE(result.success) << result.message << " " << result.detail;
    EXPECT_NE(result.message.find("<ftpstatus running=\"true\">"), std::string::npos);
}

TEST_F(AsyncHttpTest, AnErrorStatusFailsWithTheSummary) {
    runToEnd(getAsync(client(), server.url("/missing"), this));
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.message.empty());
    EXPECT_NE(result.detail.find("404"), std::string::npos) << result.detail;
}

// A 304 is reported as a failure without changing the time, so a caller can send the same time
// again.
TEST_F(AsyncHttpTest, ConditionalGetTakesTheTimeAnd304LeavesIt) {
    runToEnd(getIfModifiedAsync(client(), server.url("/tocnews.xml"), LocalUnixSecs(0), this));
    ASSERT_TRUE(result.success) << result.detail;
    const LocalUnixSecs since = time;
    EXPECT_NE(since.value, 0);
    // runToEnd() waits for finished > 0 and would return at once if the first request were still
    // counted.
    finished = 0;
    runToEnd(getIfModifiedAsync(client(), server.url("/tocnews.xml"), since, this));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(time.value, since.value);
}

TEST_F(AsyncHttpTest, AServerThatNeverAnswersFailsAfterTheReadTimeOut) {
    runToEnd(getAsync(client(500), server.url("/hang"), this));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(result.success);
}

// The 60 s read time-out is longer than the 20 s that serveUntil() allows, so only the abort can
// end the request in time. The 200 ms pause lets the request get under way first.
TEST_F(AsyncHttpTest, WakingTheThreadAbortsAHangingRequest) {
    TAsyncHttpWrapper* thread = getAsync(client(60000), server.url("/hang"), this);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    thread->stopAndFree(false, 0);
    runToEnd(thread);
    // Well before the 60 s read time-out; the owner is told once.
    EXPECT_FALSE(result.success);
    EXPECT_EQ(finished, 1);
}

// The first request shows that the handler does run. The second is aborted, and its handler must
// stay silent, which leaves the count at 1.
TEST_F(AsyncHttpTest, TrayRequesterAnswersAndDropsAbortedRequests) {
    THttpTrayRequester requester(10000);
    TTrayReply reply;
    int replies = 0;
    requester.get(server.url("/"), [&](const TTrayReply& r) {
        reply = r;
        ++replies;
    });
    ASSERT_TRUE(serveUntil([&] { return replies == 1; }));
    EXPECT_TRUE(reply.success);
    EXPECT_NE(reply.body.find("running=\"false\""), std::string::npos);

    requester.get(server.url("/hang"), [&](const TTrayReply&) { ++replies; });
    requester.abortAll();
    // Waiting for idle first gives a late reply the chance to show up before the count is checked.
    ASSERT_TRUE(serveUntil([&] { return requester.idle(); }));
    EXPECT_EQ(replies, 1);
}

}  // namespace
}  // namespace mosaro
