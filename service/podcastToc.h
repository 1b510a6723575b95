#pragma once
// The podcast dialects: RSS 2.0 items with iTunes elements for audio ("mp3")
// and video ("mp4") packages, and the pod.js feed of the video packages.
#include <string>
#include <vector>

#include "timeUtils.h"
#include "vodPackage.h"

namespace mosaro {

// Empty when the package's "jq:podcast" category has no "mp3" / "mp4".
std::string renderAudioItem(const TVodPackage& p);
std::string renderVideoItem(const TVodPackage& p);
std::string renderPodJsEntry(const TVodPackage& p);

// The feed (audio or video) of the visible packages, newest map entry first.
std::string buildPodcastToc(bool audio, const std::vector<TVodPackagePtr>& packages, const TContentSettings& settings,
                            LocalUnixMillis now);
std::string buildPodJs(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);

}  // namespace mosaro
