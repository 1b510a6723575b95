/*
 * Checks the podcast feeds and the JSON script built from content packages. One package is
 * rendered and compared byte for byte, then a library of four small packages is run through the
 * audio feed, the video feed and the script, to see which packages each takes and in what order.
 * The current time is passed in, so the dates in the output are fixed. The finished feeds also go
 * through xmllint and a short Python check of their structure.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "podcastToc.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

TEST(PodcastToc, RichPackageRendersExactVideoItemAndPodJsEntry) {
    TVodPackage p("Inbox\\Talk one.xml", allDialectsSettings());
    renderEntries(p);
    EXPECT_EQ(p.audioItem, "");
    EXPECT_EQ(
        p.videoItem,
        "<item><title>Talk &amp; Demo é</title>\r\n"
        "<description>Quarterly update</description>\r\n"
        "<pubDate>Thu, 20 Dec 2012 10:40:00 GMT</pubDate>\r\n"
        "<enclosure length=\"0\" type=\"video/mp4\" "
        "url=\"http://127.0.0.1:2510/content/Inbox/Talk%20one.files/Downloads/podcast.mp4\" />\r\n"
        "<itunes:author>A. "
        "Author</itunes:author><itunes:keywords></itunes:keywords><itunes:duration>01:35</itunes:duration></item>");
    EXPECT_EQ(p.podJsEntry,
              "{title: \"Talk & Demo \\u00e9\", pid: \"1001\", path: "
              "\"http://127.0.0.1:2510/content/Inbox/Talk%20one.files/Downloads/\", description: \"Quarterly update\", "
              "lastModified: \"1356000000000\", author: \"A. Author\", duration: \"95\", url: "
              "\"http://127.0.0.1:2510/content/Inbox/Talk%20one.files/Downloads/\"}");
}

// A well-formed RSS 2.0 feed: rss version 2.0 holding one channel with a
// title, a link-free description and items that each have an enclosure.
const char* kRssCheck =
    "python3 -c 'import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
    "assert r.tag==\"rss\" and r.get(\"version\")==\"2.0\"; c=r.find(\"channel\"); "
    "assert c is not None and c.find(\"title\") is not None and c.find(\"description\") is not None; "
    "assert all(i.find(\"enclosure\") is not None and i.find(\"title\") is not None for i in c.findall(\"item\"))'";

// The packages differ in their podcast categories: a has mp3 and mp4, b has mp4 only, c has mp3
// only and d has none. So the audio feed should hold a and c, the video feed a and b, and d should
// appear nowhere.
std::vector<TVodPackagePtr> library(TContentSettingsPtr s) {
    auto make = [&](const std::string& key, const std::string& cats, const std::string& extra = "") {
        return TVodPackagePtr(packageFromText(key,
                                              "<video pid='" + key +
                                                  "' length='61'><lastmodified timestamp='1000'/>"
                                                  "<title>T " +
                                                  key + "</title><categories>" + cats + "</categories>" + extra +
                                                  "</video>",
                                              s));
    };
    return {make("a.xml", "<c name='jq:podcast'>mp3</c><c name='jq:podcast'>mp4</c>"),
            make("b.xml", "<c name='jq:podcast'>mp4</c>", "<tags><t>x</t></tags>"),
            make("c.xml", "<c name='jq:podcast'>mp3</c>", "<keywords>k &amp; k</keywords>"), make("d.xml", "")};
}

TEST(PodcastToc, FeedsTakeTheirPackagesNewestMapEntryFirst) {
    auto s = allDialectsSettings();
    s->podcastStylesheet = "style sheet.css";
    const auto packages = library(s);
    const LocalUnixMillis now(1356000000000);
    const std::string audio = buildPodcastToc(true, packages, *s, now);
    const std::string video = buildPodcastToc(false, packages, *s, now);
    // Items in the reverse of the map's order; a package with tags is kept.
    EXPECT_LT(audio.find("<title>T c.xml</title>"), audio.find("<title>T a.xml</title>"));
    // b is in the mp4 category alone, so it has no place in the audio feed.
    EXPECT_EQ(audio.find("T b.xml"), std::string::npos);
    EXPECT_LT(video.find("<title>T b.xml</title>"), video.find("<title>T a.xml</title>"));
    EXPECT_EQ(video.find("T c.xml"), std::string::npos);
    EXPECT_NE(audio.find("<itunes:keywords>k &amp; k</itunes:keywords>"), std::string::npos);
    // The space in the configured file name "style sheet.css" has to arrive as %20 in the href.
    EXPECT_NE(audio.find("<?xml-stylesheet type=\"text/css\" href=\"style%20sheet.css\" ?>\r\n"), std::string::npos);
    // 1356000000 seconds are 15694 whole days and 38400 seconds, which is 10:40:00 on 20 December
    // 2012.
    EXPECT_NE(audio.find("<lastBuildDate>Thu, 20 Dec 2012 10:40:00 GMT</lastBuildDate>\r\n"), std::string::npos);
    EXPECT_NE(audio.find("<title>Audio Podcast</title>\r\n"), std::string::npos);
    EXPECT_NE(audio.find("<title>Site &amp; Co</title>\r\n"), std::string::npos);
    for (const std::string& feed : {audio, video}) {
        // xmllint covers well-formedness; the second command fails with a non-zero exit code when
        // one of its asserts does not hold.
        EXPECT_EQ(runWithFile("xmllint --noout", feed, ".rss"), 0) << feed;
        EXPECT_EQ(runWithFile(kRssCheck, feed, ".rss"), 0) << feed;
    }

    const std::string js = buildPodJs(packages, now);
    // The script takes the mp4 packages a and b in the order given, unlike the feeds, which
    // reverse it.
    EXPECT_EQ(js, "handleJSON([" + packages[0]->podJsEntry + "," + packages[1]->podJsEntry + "]);");
}

TEST(PodcastToc, EmptyLibraryGivesChannelsWithoutItems) {
    auto s = allDialectsSettings();
    const std::string audio = buildPodcastToc(true, {}, *s, LocalUnixMillis(0));
    EXPECT_EQ(audio.find("<item>"), std::string::npos);
    // The closing tags are 10 and 6 characters and the line break 2, hence 18; nothing may follow
    // them.
    EXPECT_EQ(audio.substr(audio.size() - 18), "</channel></rss>\r\n");
    EXPECT_EQ(runWithFile(kRssCheck, audio, ".rss"), 0);
    EXPECT_EQ(buildPodJs({}, LocalUnixMillis(0)), "handleJSON([]);");
}

}  // namespace
}  // namespace mosaro
