#pragma once
// The version-4 JSON dialect: one entry per package, joined into one text per
// folder.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "timeUtils.h"
#include "vodPackage.h"

namespace mosaro {

struct TSortedTitle {
    int sort = 2147483647;
    std::string title;
};
// "12) Welcome" gives 12 and "Welcome"; anything else 2147483647 and the title.
TSortedTitle splitSortNumber(std::string_view title);

std::string renderV4Entry(const TVodPackage& p);

// The folder texts of the visible packages, in the order the folders first
// appear; every folder collects all of its packages, adjacent or not. No
// visible package gives one empty text under the empty folder name.
std::vector<std::pair<std::string, std::string>> buildFolderTexts(const std::vector<TVodPackagePtr>& packages,
                                                                  LocalUnixMillis now);

}  // namespace mosaro
