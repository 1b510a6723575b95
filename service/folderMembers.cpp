/*
 * Keeps a two-level index, from folder to key to package, beside a set of changed folder names
 * that put and remove fill and takeChanged hands over and empties.
 */
#include "folderMembers.h"

#include <algorithm>
#include <utility>

#include "orderedMap.h"

namespace mosaro {

void TFolderMembers::put(const std::string& key, const TVodPackagePtr& package) {
    // Replaces only within the package's present folder, so a package that moved must first be
    // removed with its old object.
    members_[package->folder][key] = package;
    changed_.insert(package->folder);
}

void TFolderMembers::remove(const std::string& key, const TVodPackagePtr& package) {
    auto it = members_.find(package->folder);
    if (it == members_.end()) return;
    it->second.erase(key);
    // An emptied folder leaves the index but is still marked as changed, and sorted then gives an
    // empty list for it.
    if (it->second.empty()) members_.erase(it);
    changed_.insert(package->folder);
}

std::vector<TVodPackagePtr> TFolderMembers::sorted(const std::string& folder) const {
    std::vector<std::pair<const std::string*, TVodPackagePtr>> entries;
    if (auto it = members_.find(folder); it != members_.end())
        for (const auto& [key, package] : it->second) entries.emplace_back(&key, package);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return comparePathKeys(*a.first, *b.first) < 0; });
    std::vector<TVodPackagePtr> out;
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back(std::move(e.second));
    return out;
}

std::set<std::string> TFolderMembers::takeChanged() { return std::exchange(changed_, {}); }

}  // namespace mosaro
