#pragma once
// The packages of each folder of the package map, and which folders changed
// since they were last taken, so a change re-assembles only its folder's text.
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "vodPackage.h"

namespace mosaro {

// Not locked: the maker guards it with the package map's lock.
class TFolderMembers {
public:
    // A package put at its key (replacing any at the same key) or removed from it.
    void put(const std::string& key, const TVodPackagePtr& package);
    void remove(const std::string& key, const TVodPackagePtr& package);
    // The folder's packages in the package map's sort order.
    std::vector<TVodPackagePtr> sorted(const std::string& folder) const;
    // The folders changed since the last call.
    std::set<std::string> takeChanged();

private:
    std::unordered_map<std::string, std::unordered_map<std::string, TVodPackagePtr>> members_;
    std::set<std::string> changed_;
};

}  // namespace mosaro
