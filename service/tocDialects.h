#pragma once
// The TOC dialects as one table. Each row is one kind of package entry: its
// renderer, the setting that switches it off, what a failure logs and leaves
// in place of the entry, and the TOC types it feeds with their document
// builders and the paths the registration serves them at. Adding a dialect
// is a renderer and a row.
#include <memory>
#include <string>
#include <vector>

#include "jqFormat.h"
#include "timeUtils.h"
#include "vodPackage.h"

namespace mosaro {

enum TTocType : int {
    tocV1 = 0,
    tocV1Scrambled = 1,
    tocV2 = 2,
    tocV3 = 3,
    tocV3ListSite = 4,
    tocV3Admin = 5,
    tocNews = 6,
    tocAudioPodcast = 7,
    tocVideoPodcast = 8,
    tocPodJson = 9,
    tocPodHtml = 10,
};
inline constexpr int kTocTypeCount = 11;
// "v1toc", "v1toc-scrambled", ... "podHTML"; "" for a value outside the list.
const char* tocTypeName(TTocType type);

// The setting that turns a dialect's entries or documents off.
enum class TTocSwitch { none, backwardsCompatibleTocs, toc3 };
// True when the setting behind the switch is on; never for none.
bool isSwitchedOff(TTocSwitch what, const TContentSettings& settings);

using TTocDocumentBuilder = std::string (*)(TTocType type, const std::vector<TVodPackagePtr>& packages,
                                            const TContentSettings& settings, LocalUnixMillis now);

struct TTocFeed {
    TTocType type;
    // The type's document; null for a type built from another or never built.
    TTocDocumentBuilder build;
    // The letter pairs of the row's first document (the scrambled version 1).
    bool letterPairs;
    // Where the registration serves the type; null when it is not served.
    const char* urlPath;
};

struct TTocDialect {
    const char* kind;
    // Renders the package's entry; null for a row with no entries.
    void (*render)(TVodPackage& p);
    // The entry a failing render replaces.
    std::string TVodPackage::*entry;
    TTocSwitch renderOff;
    JqFormatString failureLog;  // the package's key and the failure's text
    // Written in place of a failing entry, with the escaped key; "" leaves it
    // empty.
    JqFormatString failureComment;
    // Documents are built in groups, one per switch; none builds no TOC type.
    TTocSwitch buildOff;
    std::vector<TTocFeed> feeds;
};

// In rendering order; within a group the documents are built in this order.
const std::vector<TTocDialect>& tocDialects();

struct TTocBuildGroup {
    TTocSwitch off;
    const char* failureText;  // logged when a document of the group fails
};
// In building order.
const std::vector<TTocBuildGroup>& tocBuildGroups();

// The path the registration serves a type at; InitialisationException for a
// type that is not served.
const char* tocUrlPath(TTocType type);

// Renders every entry of a freshly read package that its settings leave on;
// a failing entry is logged and replaced by the row's comment.
void renderEntries(TVodPackage& p);
// Reads a package and renders its entries: the package factory of the
// service. Raises as the reading does.
TVodPackagePtr readPackage(const std::string& relativePath, TContentSettingsPtr settings);
// The same from a text instead of the file.
std::unique_ptr<TVodPackage> readPackageText(const std::string& relativePath, std::string text,
                                             TContentSettingsPtr settings);

}  // namespace mosaro
