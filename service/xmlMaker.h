#pragma once
// The TOC maker: a low-priority thread that owns the package map and the TOC
// store, and rebuilds the enabled TOCs whenever the watcher commits a change
// to the map or a package's embargo or expiry changes what is visible. A
// commit re-assembles only the folder texts whose packages changed; the first
// pass, a visibility change and the whole-library documents take everything.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "folderMembers.h"
#include "managedThread.h"
#include "strList.h"
#include "threadEvent.h"
#include "timeUtils.h"
#include "tocDialects.h"
#include "vodPackage.h"
#include "xmlStore.h"

namespace mosaro {

// Starts the live-status poller of one live link URL and hands it to the
// maker (null: nothing to keep). The poller asks keepPolling after each poll
// and ends when told no; the maker stops the rest when it stops.
using TLivePoller = TManagedThreadPtr<TManagedThread>;
using TLivePollerStarter = std::function<TLivePoller(const std::string& url)>;

// Unless said otherwise, members may be called from any thread.
class TXmlMaker : public TManagedThread {
public:
    TXmlMaker(TContentSettingsPtr settings, Clock& clock = systemClock());
    ~TXmlMaker() override;
    const char* className() const noexcept override { return "TXmlMaker"; }

    // Also starts pollers for the live links already known.
    void setLivePollerStarter(TLivePollerStarter starter);

    // The package map, each under the map's lock. Packages in it are never
    // changed, only replaced. A change shows in the TOCs after the next commit.
    void putPackage(const std::string& key, TVodPackagePtr package);
    // Removes the package of the key; true when there was one.
    bool removePackage(const std::string& key);
    // Removes the package of the key and every package below it as a folder;
    // the keys removed, last map entry first.
    std::vector<std::string> removePackages(const std::string& prefix);
    // After a whole rescan: drops every package whose key was not found; true
    // when any went. The found ones come in as they are read.
    bool replaceAll(const std::set<std::string>& found);
    // Ends a pass of changes: wakes the maker when the map changed since the
    // last commit, so a half-copied folder never shows. One rebuild follows
    // however many commits arrive during a pass.
    void commit();
    // A copy of the map's entries, in the order they arrived.
    std::vector<std::pair<std::string, TVodPackagePtr>> packages() const;
    int packageCount() const;

    TXmlStore& store() { return store_; }
    const TContentSettings& settings() const { return *settings_; }
    TContentSettingsPtr settingsPtr() const { return settings_; }

    bool isLiveUrl(const std::string& url) const;
    bool keepPolling(const std::string& url);
    void markFolderTreeChanged();
    UtcUnixMillis folderTreeTime() const;
    // The details of the first package whose "/" + documentLink ends with
    // path; CollectionElementMissingException when none does.
    void findDetails(const std::string& path, TSimplePackageDetails& details) const;

    // Passes completed so far (for tests and benchmarks).
    int passCount() const { return passes_.load(); }

protected:
    void execute() override;

private:
    // Rebuilds everything once; returns the next visibility change (local ms)
    // or 0 when none lies ahead. Maker thread only, as are the two below.
    std::int64_t rebuild(bool everything);
    // Under the map's lock: the live URLs, the next visibility change and
    // what the pass builds from.
    struct PassInput;
    PassInput takePassInput(bool everything, LocalUnixMillis now);
    void buildTocs(const PassInput& input, LocalUnixMillis now);
    void buildAllFolderTexts(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);
    void buildChangedFolderTexts(const PassInput& input, LocalUnixMillis now);
    bool wholeDocumentsWanted() const;
    void buildTocGroup(TTocSwitch group, const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);
    // Starts a poller for every live link without one; frees ended pollers.
    void startMissingPollers();
    // Stops every poller, waiting for them together up to a bound.
    void stopPollers();

    TContentSettingsPtr settings_;  // set at construction, then only read
    Clock& clock_;                  // set at construction
    mutable std::shared_mutex liveUrlsLock_;
    mutable std::shared_mutex folderTreeLock_;
    TStrList liveUrls_;                   // guarded by liveUrlsLock_
    std::int64_t folderTreeChanged_ = 0;  // guarded by folderTreeLock_
    mutable TPackageMap packageMap_;      // guarded by its own lock
    bool uncommitted_ = false;            // guarded by packageMap_'s lock
    TFolderMembers folderMembers_;        // guarded by packageMap_'s lock
    TEvent wakeEvent_{TEvent::Reset::Auto};
    TXmlStore store_;
    // The poller of each live link (null while being started or when the
    // starter kept none) and pollers whose link went, until they are freed.
    std::map<std::string, TLivePoller> liveGetters_;  // guarded by liveUrlsLock_
    std::vector<TLivePoller> endedGetters_;           // guarded by liveUrlsLock_
    TLivePollerStarter pollerStarter_;                // guarded by liveUrlsLock_
    std::atomic<int> passes_{0};
};

}  // namespace mosaro
