// The slide cache against a scripted origin, a manual clock and a fixed
// random draw.
#include "slideEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "exceptions.h"
#include "httpExceptions.h"
#include "slidePictures.h"

namespace mosaro {
namespace {

using test::jpegOf;
using test::sizeOf;

// Answers each fetch with the next scripted result (the last one repeats);
// an empty status line makes the fetch throw.
class ScriptedOrigin : public ISlideFetcher {
public:
    void answer(int status, std::string body = "", std::int64_t lastModified = 0) {
        std::lock_guard g(lock);
        script.push_back({status, "HTTP/1.1 " + std::to_string(status) + " Status", std::move(body), lastModified});
    }
    void answerWithException() {
        std::lock_guard g(lock);
        script.push_back({});
    }
    // The call is counted before it waits, so a test can see that a fetch has begun while it is
    // still held. At least one answer must be scripted beforehand, since the front is read
    // unconditionally.
    TSlideFetchResult fetch(const std::string& url, std::int64_t ifModifiedSince) override {
        std::unique_lock g(lock);
        ++fetches;
        urls.push_back(url);
        sinces.push_back(ifModifiedSince);
        released.wait(g, [&] { return !holding; });
        TSlideFetchResult r = script.front();
        // Removed before the throw below, so a scripted exception is used up when another answer
        // follows it.
        if (script.size() > 1) script.pop_front();
        if (r.statusText.empty()) throw std::runtime_error("origin exploded");
        return r;
    }
    // Sets the flag without the lock, so it belongs before the requesting threads are started.
    void hold() { holding = true; }
    void release() {
        {
            std::lock_guard g(lock);
            holding = false;
        }
        // Notified after the lock is given up, so a woken fetch can take it at once.
        released.notify_all();
    }

    std::mutex lock;
    std::condition_variable released;
    bool holding = false;
    std::deque<TSlideFetchResult> script;
    std::atomic<int> fetches{0};
    std::vector<std::string> urls;
    std::vector<std::int64_t> sinces;
};

constexpr const char* kUrl = "http://live:8080/s1.jpg";

// The engine owns the fetcher, and origin is a plain pointer into it that is valid until the next
// make. The engine is declared last and so destroyed first, while the clock and the draw it was
// given still exist.
struct EngineTest : ::testing::Test {
    // The three options are the expiry in seconds, the pruning factor and the largest number of
    // entries.
    EngineTest() { make({60, 1000, 200}); }
    void make(TSlideEngineOptions o) {
        auto fetcher = std::make_unique<ScriptedOrigin>();
        origin = fetcher.get();
        // The draw ignores the range it is asked for and returns the set value, which leaves it to
        // the test when pruning happens.
        engine = std::make_unique<TSlideEngine>(o, std::move(fetcher), clock, [this](int) { return draw.load(); });
    }
    std::string get(int w = 0, int h = 0) { return *engine->getSlide(kUrl, w, h, "127.0.0.1:5000"); }
    // Gives the status of the HttpException, or -1 when the request succeeds. Zero is a real
    // result here, the status of a remembered failure, and other exception types pass through to
    // the test.
    int failureStatus(int w = 0, int h = 0, std::string* text = nullptr) {
        try {
            get(w, h);
        } catch (const HttpException& e) {
            if (text) *text = e.what();
            return e.statusCode();
        }
        return -1;
    }

    ManualClock clock{UtcUnixMillis(1700000000000), 100000};
    std::atomic<int> draw{7};
    ScriptedOrigin* origin = nullptr;
    std::unique_ptr<TSlideEngine> engine;
};

TEST_F(EngineTest, CachedUntilExpiryThenAskedConditionallyAnd304KeepsThePicture) {
    const std::string jpeg = jpegOf(40, 30);
    origin->answer(200, jpeg, 1700000000000);
    EXPECT_EQ(get(), jpeg);
    EXPECT_EQ(get(), jpeg);
    EXPECT_EQ(origin->fetches.load(), 1);
    EXPECT_EQ(origin->sinces[0], 0);  // nothing known yet: 1 January 1970

    // 61 s is just past the 60 s expiry set by the fixture.
    clock.advance(61000);
    // The last answer repeats, so without clearing the script the next fetch would get the old 200
    // again before reaching the 304.
    origin->script.clear();
    origin->answer(304);
    EXPECT_EQ(get(), jpeg);
    EXPECT_EQ(origin->fetches.load(), 2);
    // The origin's time was given in milliseconds and is asked for in seconds: 1700000000000 /
    // 1000 = 1700000000.
    EXPECT_EQ(origin->sinces[1], 1700000000);
    EXPECT_EQ(get(), jpeg);  // the 304 extended its life
    EXPECT_EQ(origin->fetches.load(), 2);
}

// One scripted answer is enough for the three fetches because the last one repeats. The clock
// moves 1 ms between requests, which is already past a lifetime of zero.
TEST_F(EngineTest, WithExpiryZeroEveryRequestAsksAgain) {
    make({0, 1000, 200});
    origin->answer(200, jpegOf(8, 8));
    get();
    clock.advance(1);
    get();
    clock.advance(1);
    get();
    EXPECT_EQ(origin->fetches.load(), 3);
}

TEST_F(EngineTest, AFailureIsRememberedForTwentySeconds) {
    origin->answer(500);
    EXPECT_EQ(failureStatus(), 500);  // the fetching request gets the origin's status
    std::string text;
    EXPECT_EQ(failureStatus(0, 0, &text), 0);  // later ones the remembered text
    EXPECT_EQ(text, "HTTP/1.1 500 Status");
    // A sized request meets the same remembered failure, so it does not go to the origin either.
    EXPECT_EQ(failureStatus(100, 0), 0);
    EXPECT_EQ(origin->fetches.load(), 1);
    // One millisecond past the 20 s for which the failure is kept.
    clock.advance(20001);
    origin->script.clear();
    origin->answer(200, jpegOf(8, 8));
    EXPECT_NO_THROW(get());
    EXPECT_EQ(origin->fetches.load(), 2);
}

TEST_F(EngineTest, AResizedPictureIsCachedUnderItsSizedKey) {
    const std::string jpeg = jpegOf(320, 240);
    origin->answer(200, jpeg);
    // A height of 0 is worked out from the width: 240 * 160 / 320 = 120.
    const std::string small = get(160, 0);
    EXPECT_EQ(sizeOf(small).width, 160);
    EXPECT_EQ(sizeOf(small).height, 120);
    EXPECT_TRUE(engine->isCached(std::string("160:0:") + kUrl));
    EXPECT_EQ(get(160, 0), small);
    // With both sides given the result is exactly 100x100, although the source is 4:3.
    const std::string boxed = get(100, 100);
    EXPECT_EQ(sizeOf(boxed).width, 100);
    EXPECT_EQ(sizeOf(boxed).height, 100);
    EXPECT_EQ(get(), jpeg);  // 0 and 0: the fetched bytes as they are
    // The sized pictures are made from the cached original, so three different sizes cost one
    // fetch.
    EXPECT_EQ(origin->fetches.load(), 1);
}

// The second body contains zero bytes, so its length of 15 is given explicitly. A new engine for
// each body keeps the first one's cache entries out of the second pass.
TEST_F(EngineTest, APictureThatCannotBeDecodedIsReportedAndTheBytesStayServable) {
    for (const std::string& body : {std::string("not a jpeg at all"), std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x00"
                                                                                  "\x00\x00\x01\x01\x11\x00",
                                                                                  15)}) {
        SCOPED_TRACE(body.size());
        make({60, 1000, 200});
        origin->answer(200, body);
        std::string text;
        EXPECT_EQ(failureStatus(50, 50, &text), 0);
        EXPECT_EQ(text, "Could not resize image");
        EXPECT_FALSE(engine->isCached(std::string("50:50:") + kUrl));
        EXPECT_EQ(get(), body);
    }
}

// Unlike an HTTP error status, an exception is not remembered: the second request comes at the
// same clock time and still reaches the origin.
TEST_F(EngineTest, AFetchThatFailsUnexpectedlyLeavesNoPendingMark) {
    origin->answerWithException();
    origin->answer(200, jpegOf(8, 8));
    EXPECT_THROW(get(), std::runtime_error);
    // A pending mark left behind would make this wait for ever.
    EXPECT_NO_THROW(get());
    EXPECT_EQ(origin->fetches.load(), 2);
}

// The first request is held inside its fetch while the other three arrive, and then all four
// should get its picture. A surplus fetch would succeed too, as the answer repeats, so the fetch
// count is what proves the sharing.
TEST_F(EngineTest, ConcurrentRequestsForANewPictureShareOneFetch) {
    const std::string jpeg = jpegOf(16, 16);
    origin->answer(200, jpeg);
    origin->hold();
    std::vector<std::thread> requests;
    std::atomic<int> served{0};
    for (int i = 0; i < 4; ++i)
        requests.emplace_back([&] {
            if (get() == jpeg) ++served;
        });
    while (origin->fetches.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the others reach the cache
    origin->release();
    for (auto& t : requests) t.join();
    EXPECT_EQ(served.load(), 4);
    EXPECT_EQ(origin->fetches.load(), 1);
}

TEST_F(EngineTest, PruningDropsExpiredEntriesAndTheBoundDropsTheOldestKeys) {
    // Zero expiry, a pruning factor of 1 and room for three entries: two status documents and the
    // picture fill it, and the third document forces one out.
    make({0, 1, 3});
    origin->answer(200, jpegOf(8, 8));
    engine->storeLiveStatus("http://a/livestatus.xml", "<a/>", 200);
    engine->storeLiveStatus("http://b/livestatus.xml", "<b/>", 200);
    get();
    EXPECT_EQ(engine->entryCount(), 3);
    engine->storeLiveStatus("http://c/livestatus.xml", "<c/>", 200);
    EXPECT_EQ(engine->entryCount(), 3);  // the oldest key went, a live-status document
    EXPECT_FALSE(engine->isCached("http://a/livestatus.xml"));

    clock.advance(11);
    draw = 0;  // a factor of 1 prunes on every request
    get();     // prunes first: the expired picture goes, live-status documents never expire
    EXPECT_TRUE(engine->isCached("http://b/livestatus.xml"));
    EXPECT_TRUE(engine->isCached("http://c/livestatus.xml"));
    EXPECT_TRUE(engine->isCached(kUrl));  // fetched again after the prune
    // One fetch at first and one after pruning had removed the expired picture.
    EXPECT_EQ(origin->fetches.load(), 2);
}

TEST_F(EngineTest, LiveStatusDocuments) {
    const std::string url = "http://live:8080/livestatus.xml";
    // True only for an HttpException with exactly this text and status 0; a returned document
    // gives false.
    auto missing = [&] {
        try {
            engine->getLiveStatus(url, "t");
        } catch (const HttpException& e) {
            return std::string(e.what()) == "livestatus missing" && e.statusCode() == 0;
        }
        return false;
    };
    EXPECT_TRUE(missing());
    // A 304 says that the stored document is still good, so without one there is nothing to keep
    // and the call throws.
    EXPECT_THROW(engine->storeLiveStatus(url, "", 304), CollectionElementMissingException);
    engine->storeLiveStatus(url, "<live/>", 200);
    EXPECT_EQ(*engine->getLiveStatus(url, "t"), "<live/>");
    EXPECT_NO_THROW(engine->storeLiveStatus(url, "", 304));
    EXPECT_EQ(*engine->getLiveStatus(url, "t"), "<live/>");
    // Status 0 with an error text takes the earlier document out of service, and the text is not
    // handed out in its place.
    engine->storeLiveStatus(url, "Connection refused", 0);
    EXPECT_TRUE(missing());
}

}  // namespace
}  // namespace mosaro
