/*
 * Produces podcast feeds in two steps. The render functions turn one package into a piece of text,
 * and the build functions join the pieces that the packages carry in audioItem, videoItem and
 * podJsEntry. Visibility is tested only while joining, against the time passed in, so a stored
 * piece can be used again as packages appear or expire. Text is escaped when a piece is rendered,
 * and the builders insert the pieces unchanged.
 */
#include "podcastToc.h"

#include "escaping.h"
#include "jqFormat.h"
#include "strList.h"

namespace mosaro {

namespace {

std::string esc(std::string_view text) { return htmlEscapeText(text, false); }

// A package may list both kinds and then gets an item in each feed.
bool hasPodcastKind(const TVodPackage& p, const char* kind) { return contains(p.categories.all("jq:podcast"), kind); }

std::string item(const TVodPackage& p, const char* enclosureType, const char* fileName) {
    std::string out = "<item><title>" + esc(p.property("title")) + "</title>\r\n";
    out += "<description>" + esc(p.property("comment")) + "</description>\r\n";
    // creationTime is in milliseconds and the date takes seconds: 1,500,000 becomes 1,500.
    out += "<pubDate>" + httpDate(LocalUnixSecs(p.creationTime / 1000)) + "</pubDate>\r\n";
    // The link is a URL already; escaping keeps an "&" in it from breaking the feed.
    out += jqFormat("<enclosure length=\"0\" type=\"%s\" url=\"%s%s\" />\r\n", std::string(enclosureType),
                    esc(p.podcastLink), std::string(fileName));
    out += "<itunes:author>" + esc(p.property("author")) + "</itunes:author>";
    // A package with tags has no keywords property: its keywords are empty.
    out += "<itunes:keywords>" + esc(p.property("keywords")) + "</itunes:keywords>";
    out += "<itunes:duration>" + durationText(strictToInt64(p.property("length"))) + "</itunes:duration>";
    return out + "</item>";
}

}  // namespace

// An empty result needs no special case later, as appending it to the feed changes nothing.
std::string renderAudioItem(const TVodPackage& p) {
    return hasPodcastKind(p, "mp3") ? item(p, "audio/mpeg", "podcast.mp3") : std::string();
}

std::string renderVideoItem(const TVodPackage& p) {
    return hasPodcastKind(p, "mp4") ? item(p, "video/mp4", "podcast.mp4") : std::string();
}

// Tests no category, unlike the two item functions; whether a package belongs in pod.js has to be
// settled before its entry is stored. lastModified keeps the milliseconds that the RSS date drops.
std::string renderPodJsEntry(const TVodPackage& p) {
    return jqFormat(
        "{title: \"%s\", pid: \"%s\", path: \"%s\", description: \"%s\", lastModified: \"%d\", author: \"%s\", "
        "duration: \"%d\", url: \"%s\"}",
        jsEscape(p.property("title")), jsEscape(p.pid), jsEscape(p.podcastLink), jsEscape(p.property("comment")),
        p.creationTime, jsEscape(p.property("author")), strictToInt64(p.property("length")), jsEscape(p.podcastLink));
}

std::string buildPodcastToc(bool audio, const std::vector<TVodPackagePtr>& packages, const TContentSettings& settings,
                            LocalUnixMillis now) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    // The name is encoded for the URL first and then escaped for the attribute it stands in.
    // Without a stylesheet the whole instruction is left out.
    if (!settings.podcastStylesheet.empty())
        out += "<?xml-stylesheet type=\"text/css\" href=\"" + esc(urlEncode(settings.podcastStylesheet)) + "\" ?>\r\n";
    out += "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\r\n";
    out += "<channel>\r\n";
    out += "<title>" + esc(audio ? settings.audioTitle : settings.videoTitle) + "</title>\r\n";
    out += "<description>" + esc(audio ? settings.audioDescription : settings.videoDescription) + "</description>\r\n";
    out += "<language>en-gb</language>\r\n";
    out += "<generator>" + esc(settings.generator) + "</generator>\r\n";
    out += "<lastBuildDate>" + httpDate(LocalUnixSecs(now.value / 1000)) + "</lastBuildDate>\r\n";
    out += "<docs>https://cyber.harvard.edu/rss/rss.html</docs>\r\n";
    out += "<title>" + esc(settings.siteName) + "</title>\r\n";
    // Runs backwards, so the last entry of packages comes first in the feed; buildPodJs keeps the
    // given order.
    for (auto it = packages.rbegin(); it != packages.rend(); ++it)
        if ((*it)->isVisible(now)) out += audio ? (*it)->audioItem : (*it)->videoItem;
    return out + "</channel></rss>\r\n";
}

std::string buildPodJs(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now) {
    // The result is a script that calls handleJSON with an array, so a page can load it with a
    // script element. With no entries it is handleJSON([]);
    std::string out = "handleJSON([";
    bool first = true;
    for (const TVodPackagePtr& p : packages) {
        if (!p->isVisible(now) || p->podJsEntry.empty()) continue;
        // The comma depends on what has been written, not on the position: with the second of
        // three packages hidden, the output is still first,third without a gap.
        if (!first) out += ",";
        first = false;
        out += p->podJsEntry;
    }
    return out + "]);";
}

}  // namespace mosaro
