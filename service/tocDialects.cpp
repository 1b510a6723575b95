/*
 * Ties each kind of package entry to its renderer, its failure texts and the documents it feeds,
 * and runs those renderers over a package. The two read functions make a package and pass it to
 * renderEntries, which walks the table in order and leaves each result in a field of the package.
 * A renderer that throws costs only its own row's entry. The URL lookup searches the feeds of the
 * same table, so a type is served only if some row names a path for it.
 */
#include "tocDialects.h"

#include "escaping.h"
#include "exceptions.h"
#include "jsonTocDialects.h"
#include "logHandler.h"
#include "podcastToc.h"
#include "tocEntries.h"
#include "xmlTocDialects.h"

namespace mosaro {

namespace {

void logLine(TLogLevel level, const std::string& text) {
    if (hasLog()) getLog().log(text, level);
}

// This and the next three functions bring the builders to the one signature the table stores;
// arguments a builder has no use for are dropped here.
std::string v1Document(TTocType, const std::vector<TVodPackagePtr>& packages, const TContentSettings&,
                       LocalUnixMillis now) {
    return buildV1Toc(packages, now);
}

std::string audioDocument(TTocType, const std::vector<TVodPackagePtr>& packages, const TContentSettings& s,
                          LocalUnixMillis now) {
    return buildPodcastToc(true, packages, s, now);
}

std::string videoDocument(TTocType, const std::vector<TVodPackagePtr>& packages, const TContentSettings& s,
                          LocalUnixMillis now) {
    return buildPodcastToc(false, packages, s, now);
}

std::string podJsDocument(TTocType, const std::vector<TVodPackagePtr>& packages, const TContentSettings&,
                          LocalUnixMillis now) {
    return buildPodJs(packages, now);
}

// Each wrapper assigns only after its renderer has returned, so a throw leaves the field as it was
// and renderEntries decides what goes in.
void renderV1(TVodPackage& p) { p.v1Entry = renderV1Entry(p); }
void renderV2(TVodPackage& p) { p.v2Entry = renderV2Entry(p); }
void renderV3(TVodPackage& p) { p.v3Entry = renderV3Entry(p); }
void renderV4(TVodPackage& p) { p.v4Entry = renderV4Entry(p); }
void renderAudio(TVodPackage& p) { p.audioItem = renderAudioItem(p); }
// Fills two fields, though the row names only videoItem. A package without a video item gets an
// empty podJsEntry. If renderPodJsEntry throws, videoItem is already set and renderEntries
// overwrites it with the row's comment.
void renderVideo(TVodPackage& p) {
    p.videoItem = renderVideoItem(p);
    p.podJsEntry = p.videoItem.empty() ? std::string() : renderPodJsEntry(p);
}

}  // namespace

const char* tocTypeName(TTocType type) {
    // Indexed by the enum's value, so the names must stay in the order of TTocType.
    static const char* const names[kTocTypeCount] = {"v1toc",        "v1toc-scrambled", "v2toc",   "v3toc",
                                                     "v3listsite",   "v3admin",         "tocnews", "audioPodcast",
                                                     "videoPodcast", "podJSON",         "podHTML"};
    return type >= 0 && type < kTocTypeCount ? names[type] : "";
}

bool isSwitchedOff(TTocSwitch what, const TContentSettings& settings) {
    switch (what) {
        case TTocSwitch::backwardsCompatibleTocs:
            return settings.skipBackwardsCompatibleTocs;
        case TTocSwitch::toc3:
            return settings.skipToc3;
        case TTocSwitch::none:
            break;
    }
    return false;
}

const std::vector<TTocDialect>& tocDialects() {
    using S = TTocSwitch;
    // The podcast rows have no renderOff but do have a buildOff. With skipBackwardsCompatibleTocs
    // on, v1 and v2 are therefore skipped by the first test in renderEntries and the podcasts by
    // the second, while v4 is still rendered and v3 depends on skipToc3 alone.
    static const std::vector<TTocDialect> rows = {
        {"v1",
         renderV1,
         &TVodPackage::v1Entry,
         S::backwardsCompatibleTocs,
         "Error creating xml for %s: %s",
         "<!-- %s cannot be listed due to invalid metadata -->",
         S::backwardsCompatibleTocs,
         {{tocV1, v1Document, false, "/_1.2/toc-unscrambled.xml"}, {tocV1Scrambled, nullptr, true, "/toc.xml"}}},
        {"v2",
         renderV2,
         &TVodPackage::v2Entry,
         S::backwardsCompatibleTocs,
         "Error creating xml2 for %s: %s",
         "<!-- %s cannot be listed due to invalid metadata -->",
         S::backwardsCompatibleTocs,
         {{tocV2, buildVrxToc, false, "/toc2.xml"}}},
        {"v3",
         renderV3,
         &TVodPackage::v3Entry,
         S::toc3,
         "Error creating xml3 for %s: %s",
         "<!-- %s cannot be listed in version 3 toc due to invalid metadata -->",
         S::toc3,
         {{tocV3, buildVrxToc, false, "/toc3.xml"}, {tocV3Admin, buildVrxToc, false, "/_1.2/toc-admin.xml"}}},
        // A failing version-4 entry stays empty: a comment would break the
        // JSON array it is joined into. Its folder texts are built apart.
        {"v4", renderV4, &TVodPackage::v4Entry, S::none, "Error creating xml4 for %s: %s", "", S::none, {}},
        {"audio podcast",
         renderAudio,
         &TVodPackage::audioItem,
         S::none,
         "Error creating audio podcast for %s: %s",
         "<!-- %s cannot be listed in audio podcast due to invalid metadata -->",
         S::backwardsCompatibleTocs,
         {{tocAudioPodcast, audioDocument, false, "/podcast-audio.rss"}}},
        {"video podcast",
         renderVideo,
         &TVodPackage::videoItem,
         S::none,
         "Error creating video podcast for %s: %s",
         "<!-- %s cannot be listed in video podcast due to invalid metadata -->",
         S::backwardsCompatibleTocs,
         {{tocVideoPodcast, videoDocument, false, "/podcast-video.rss"},
          {tocPodJson, podJsDocument, false, "/pod.js"}}},
        // Served, never built: its URL answers 404.
        {"news", nullptr, nullptr, S::none, "", "", S::none, {{tocNews, nullptr, false, "/tocnews.xml"}}},
    };
    return rows;
}

const std::vector<TTocBuildGroup>& tocBuildGroups() {
    // There is no group for TTocSwitch::none; the rows with that buildOff, v4 and news, have no
    // document builder to run.
    static const std::vector<TTocBuildGroup> groups = {
        {TTocSwitch::backwardsCompatibleTocs, "XML error creating backwards compatible TOCs"},
        {TTocSwitch::toc3, "XML error creating TOC3"},
    };
    return groups;
}

const char* tocUrlPath(TTocType type) {
    // The first feed with the type and a path wins. No row lists tocV3ListSite or tocPodHtml, so
    // asking for either throws.
    for (const TTocDialect& d : tocDialects())
        for (const TTocFeed& f : d.feeds)
            if (f.type == type && f.urlPath) return f.urlPath;
    throw InitialisationException("The TOC type %s is not served", std::string(tocTypeName(type)));
}

void renderEntries(TVodPackage& p) {
    // The escaped form is for the comment that stands in for a failed entry; the log gets the
    // plain path.
    const std::string escapedPath = htmlEscapeText(p.relativePath, false);
    for (const TTocDialect& d : tocDialects()) {
        // Rows without a renderer, such as news, must be passed over before d.render is called
        // below.
        if (!d.render || isSwitchedOff(d.renderOff, p.settings())) continue;
        // Entries only switched-off documents use are never needed: the settings are fixed per package.
        if (!d.feeds.empty() && isSwitchedOff(d.buildOff, p.settings())) continue;
        try {
            d.render(p);
        } catch (const std::exception& e) {
            logLine(TLogLevel::WARNING, jqFormat(d.failureLog, p.relativePath, std::string(e.what())));
            // Every row that has a renderer also names an entry, so the member pointer can be
            // followed here without a test.
            std::string& entry = p.*d.entry;
            if (d.failureComment.view().empty())
                entry.clear();
            else
                entry = jqFormat(d.failureComment, escapedPath);
        }
        // Entries live as long as the package: keep them at their size.
        if (d.entry) (p.*d.entry).shrink_to_fit();
    }
    logLine(TLogLevel::FINER, "Read xml: " + p.relativePath);
}

TVodPackagePtr readPackage(const std::string& relativePath, TContentSettingsPtr settings) {
    // The entries are filled in while the package is still private to this function, so nobody
    // receives one that is half rendered. What the constructor throws goes on to the caller; only
    // rendering failures are caught, in renderEntries.
    auto p = std::make_shared<TVodPackage>(relativePath, std::move(settings));
    renderEntries(*p);
    return p;
}

std::unique_ptr<TVodPackage> readPackageText(const std::string& relativePath, std::string text,
                                             TContentSettingsPtr settings) {
    auto p = TVodPackage::fromText(relativePath, std::move(text), std::move(settings));
    renderEntries(*p);
    return p;
}

}  // namespace mosaro
