#include "tocDialects.h"

#include <gtest/gtest.h>

#include <set>

#include "exceptions.h"

namespace mosaro {
namespace {

// The paths clients ask for; a row that serves a type elsewhere breaks them.
TEST(TocDialects, EachServedTypeHasItsPath) {
    const struct {
        TTocType type;
        const char* path;
    } cases[] = {
        {tocV1, "/_1.2/toc-unscrambled.xml"},
        {tocV1Scrambled, "/toc.xml"},
        {tocV2, "/toc2.xml"},
        {tocV3, "/toc3.xml"},
        {tocV3Admin, "/_1.2/toc-admin.xml"},
        {tocNews, "/tocnews.xml"},
        {tocAudioPodcast, "/podcast-audio.rss"},
        {tocVideoPodcast, "/podcast-video.rss"},
        {tocPodJson, "/pod.js"},
    };
    for (const auto& c : cases) EXPECT_STREQ(tocUrlPath(c.type), c.path) << tocTypeName(c.type);
    for (TTocType notServed : {tocV3ListSite, tocPodHtml}) EXPECT_THROW(tocUrlPath(notServed), InitialisationException);
}

// Each type is fed by one row, and a letter-pair step follows a document of its row.
TEST(TocDialects, EachTypeIsFedOnce) {
    std::set<int> fed;
    for (const TTocDialect& d : tocDialects())
        for (std::size_t i = 0; i < d.feeds.size(); ++i) {
            EXPECT_TRUE(fed.insert(d.feeds[i].type).second) << tocTypeName(d.feeds[i].type);
            if (d.feeds[i].letterPairs) {
                EXPECT_TRUE(i > 0 && d.feeds.front().build) << d.kind;
            }
        }
}

}  // namespace
}  // namespace mosaro
