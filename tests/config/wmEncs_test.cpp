/*
 * Drives TWmEncs against a media server held in memory, so no real server is needed. Each test
 * fills a TMemoryMediaServer, hands it to a provider, calls TWmEncs and then reads the result from
 * the return values or from the fields and the calls list of that same object. The provider works
 * on the test's own object, so a change made between two calls, such as a new entry in failing, is
 * met by the next call.
 */
#include "wmEncs.h"

#include <gtest/gtest.h>

#include "memoryMediaServer.h"

namespace mosaro {
namespace {

// "mr" stands at index 1, behind a broadcast point, so taking the first entry regardless of its
// type gives a wrong root or index.
TMemoryMediaServer wms9WithPoints() {
    TMemoryMediaServer s;
    s.wms9 = true;
    s.points = {{"live", kPublishingPointBroadcast, "push:*", true},
                {"mr", kPublishingPointOnDemand, "C:\\content", true},
                {"other", kPublishingPointOnDemand, "D:\\media", true}};
    return s;
}

TEST(WmEncsTest, FindsTheServerGeneration) {
    // Version 9 wins when all three are present. 4.1 needs both managers: programs without
    // channels give kModeNone.
    struct Case {
        bool wms9, programs, channels;
        int mode;
    } cases[] = {{true, true, true, TWmEncs::kModeWms9},
                 {false, true, true, TWmEncs::kModeWms41},
                 {false, true, false, TWmEncs::kModeNone},
                 {false, false, false, TWmEncs::kModeNone}};
    for (const Case& c : cases) {
        TMemoryMediaServer s;
        s.wms9 = c.wms9;
        s.programManager = c.programs;
        s.channelManager = c.channels;
        auto provider = createMemoryMediaServerProvider(s);
        EXPECT_EQ(TWmEncs(*provider).mode(), c.mode);
    }
    auto none = createNoMediaServerProvider();
    TWmEncs absent(*none);
    EXPECT_EQ(absent.mode(), TWmEncs::kModeNone);
    EXPECT_EQ(absent.getRootPath(), "");
    EXPECT_EQ(absent.findPublishingPoint("mr"), -1);
    absent.deletePublishingPoint("mr");
    absent.createPublishingPoint("mr", "/x", "on demand");
}

TEST(WmEncsTest, Version9PointsByExactNameAndTheFirstOnDemandRoot) {
    TMemoryMediaServer s = wms9WithPoints();
    s.anonymousPlugin = {"", false};  // only a warning: publishing goes on
    auto provider = createMemoryMediaServerProvider(s);
    TWmEncs wms(*provider);
    EXPECT_EQ(wms.mode(), TWmEncs::kModeWms9);
    EXPECT_EQ(wms.findPublishingPoint("mr"), 1);
    EXPECT_EQ(wms.findPublishingPoint("MR"), -1);
    EXPECT_EQ(wms.getRootPath(), "C:\\content");

    wms.remapRoot("/srv/mosaro/content", false);
    EXPECT_EQ(s.points[0].path, "push:*");
    EXPECT_EQ(s.points[1].path, "/srv/mosaro/content");
    EXPECT_EQ(s.points[2].path, "/srv/mosaro/content");
    EXPECT_FALSE(s.points[2].allowClientsToConnect);

    wms.createPublishingPoint("new", "/p", "on demand");
    wms.deletePublishingPoint("mr");
    s.failing.insert("remove");
    wms.deletePublishingPoint("other");  // logged, not raised
    wms.deletePublishingPoint("absent");
    // The failed removal of "other" and the unknown name leave no entry here; both path calls come
    // from remapRoot.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"path mr", "path other", "add new", "remove mr"}));
    EXPECT_EQ(TWmEncs::programName("mr"), "mr Program");
}

TEST(WmEncsTest, Version41DeletesTheMatchingChannelAndItsProgram) {
    TMemoryMediaServer s;
    s.programManager = s.channelManager = true;
    s.channels = {"a", "mr", "mr"};
    s.programs = {{7, {"mr Program", 1}}};
    s.failing.insert("close mr");
    auto provider = createMemoryMediaServerProvider(s);
    TWmEncs wms(*provider);
    ASSERT_EQ(wms.mode(), TWmEncs::kModeWms41);
    wms.deletePublishingPoint("mr");
    // the first "mr" fails to close, so the search goes on to the second
    EXPECT_EQ(s.calls, (std::vector<std::string>{"connect 127.0.0.1", "connect 127.0.0.1", "stop mr Program",
                                                 "delete mr Program"}));
    // With the failure lifted, one call closes one "mr": {"a", "mr", "mr"} becomes {"a", "mr"}.
    s.failing.clear();
    wms.deletePublishingPoint("mr");
    EXPECT_EQ(s.calls.back(), "close mr");
    EXPECT_EQ(s.channels, (std::vector<std::string>{"a", "mr"}));
}

}  // namespace
}  // namespace mosaro
