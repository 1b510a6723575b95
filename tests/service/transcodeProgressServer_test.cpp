// The progress list: updates, removal, the JSON form and the paths it answers.
#include "transcodeProgressServer.h"

#include <gtest/gtest.h>

#include "publishFixture.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

// Entries are keyed by name, and time moves only through the manual clock, so the exact stamps can
// be compared.
TEST(TranscodeProgress, UpdatesKeepInsertionOrderCapAndRemove) {
    ManualClock clock(UtcUnixMillis(1000));
    TTranscodeProgressServer p("/transcodeProgress.json", clock);
    const LocalUnixMillis t0 = clock.nowLocalUnixMillis();
    EXPECT_EQ(p.json(), "{\"time\": " + std::to_string(t0.value) + ", \"progress\": []}");

    p.update("b", "Uploading", 5000, 10);
    // 130 percent is held at 100, as checked below.
    p.update("a", "Transcoding", 95, 130);
    clock.advance(250);
    // A second update of the same key keeps its place and its start time; only the update time
    // moves on, by 250 ms.
    p.update("b", "Uploading", 5000, 40);
    p.update("unknown", "Done", 0, -1);  // changes nothing
    auto e = p.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].first, "b");
    EXPECT_EQ(e[0].second.progress, 40);
    EXPECT_EQ(e[0].second.started, t0);
    EXPECT_EQ(e[0].second.updated, t0 + 250);
    EXPECT_EQ(e[1].second.progress, 100);

    // A progress of -1 removes the entry, while the same value for an unknown key above adds none.
    p.update("b", "Done", 0, -1);
    ASSERT_EQ(p.entries().size(), 1u);
    EXPECT_EQ(p.entries()[0].first, "a");
}

TEST(TranscodeProgress, JsonEscapesKeysAndJoinsEntries) {
    ManualClock clock(UtcUnixMillis(0));
    TTranscodeProgressServer p("/transcodeProgress.json", clock);
    p.update("Say \"caf\xC3\xA9\"", "Transcoding", 95, 40);
    p.update("x", "Creating thumbnails", 95, 91);
    const std::string t = std::to_string(clock.nowLocalUnixMillis().value);
    EXPECT_EQ(p.json(), "{\"time\": " + t + ", \"progress\": [{\"filename\": \"Say \\u0022caf\\u00e9\\u0022\", " +
                            "\"message\": \"Transcoding\", \"progress\": 40, \"started\": " + t + ", \"updated\": " +
                            t + ", \"length\": 95},\r\n{\"filename\": \"x\", \"message\": \"Creating thumbnails\", " +
                            "\"progress\": 91, \"started\": " + t + ", \"updated\": " + t + ", \"length\": 95}]}");
}

class ProgressServing : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        auto server = std::make_unique<TTranscodeProgressServer>("/transcodeProgress.json");
        // The pointer is taken before the move, after which the web server owns the object.
        progress = server.get();
        web->addVirtualServer(std::move(server));
        start();
    }
    TTranscodeProgressServer* progress = nullptr;
};

// The path is matched by its beginning, so even .jsonp is answered, while the shorter /transcode
// falls through to 404.
TEST_F(ProgressServing, EveryPathBeginningWithThePrefixGetsTheListUncached) {
    progress->update("Clip", "Transcoding", 10, 50);
    for (const char* path : {"/transcodeProgress.json", "/transcodeProgress.json?x=1", "/transcodeProgress.jsonp"}) {
        RawResponse r = get(path);
        EXPECT_TRUE(has(r.statusLine, "200")) << path;
        EXPECT_TRUE(has(r.head, "Content-Type: text/json")) << path;
        EXPECT_TRUE(has(r.head, "no-cache")) << path;
        EXPECT_TRUE(has(r.body, "\"filename\": \"Clip\", \"message\": \"Transcoding\", \"progress\": 50")) << path;
    }
    EXPECT_TRUE(has(get("/transcode").statusLine, "404"));
}

}  // namespace
