#pragma once
// The XML TOC documents (types 0, 1, 2, 3 and 5) and the table of TOC types.
#include <string>
#include <vector>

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
// "v1toc", "v1toc-scrambled", ... "podHTML"
const char* tocTypeName(int type);

// Type 0: the version-1 entries of the visible packages.
std::string buildV1Toc(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);
// Types 2, 3 and 5.
std::string buildVrxToc(int type, const std::vector<TVodPackagePtr>& packages, const TContentSettings& settings,
                        LocalUnixMillis now);

}  // namespace mosaro
