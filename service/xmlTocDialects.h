#pragma once
// The XML TOC documents of versions 1, 2 and 3 and of the admin TOC.
#include <string>
#include <vector>

#include "timeUtils.h"
#include "tocDialects.h"
#include "vodPackage.h"

namespace mosaro {

// The version-1 entries of the visible packages.
std::string buildV1Toc(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);
// Version 2, version 3 and the admin TOC.
std::string buildVrxToc(TTocType type, const std::vector<TVodPackagePtr>& packages, const TContentSettings& settings,
                        LocalUnixMillis now);

}  // namespace mosaro
