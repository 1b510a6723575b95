#pragma once
// The TOC maker: a low-priority thread that owns the package map and the TOC
// store, and rebuilds every enabled TOC whenever the watcher changes the map
// or a package's embargo or expiry changes what is visible.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "managedThread.h"
#include "strList.h"
#include "threadEvent.h"
#include "timeUtils.h"
#include "vodPackage.h"
#include "xmlStore.h"

namespace mosaro {

// Starts the live-status poller of one live link URL. The poller asks
// keepPolling before each poll and ends when told no.
using TLivePollerStarter = std::function<void(const std::string& url)>;

class TXmlMaker : public TManagedThread {
public:
    TXmlMaker(TContentSettingsPtr settings, Clock& clock = systemClock());
    ~TXmlMaker() override;
    const char* className() const noexcept override { return "TXmlMaker"; }

    // The service's maker: made by createInstance, given up by freeInstance.
    static TXmlMaker& createInstance(TContentSettingsPtr settings);
    // InitialisationException when none has been made.
    static TXmlMaker& getInstance();
    static bool hasInstance();
    // Stops the service's maker, waiting up to timeoutMs.
    static void freeInstance(int timeoutMs);

    void setLivePollerStarter(TLivePollerStarter starter);

    // Lock it around every use; packages in it are never changed, only replaced.
    TPackageMap& packageMap() { return packageMap_; }
    TXmlStore& store() { return store_; }
    const TContentSettings& settings() const { return *settings_; }
    TContentSettingsPtr settingsPtr() const { return settings_; }
    // Set after the package map has changed; one rebuild follows however
    // many signals arrive during a pass.
    void signalChange() { wakeEvent_.set(); }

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
    // or 0 when none lies ahead.
    std::int64_t rebuild();
    std::vector<TVodPackagePtr> snapshotSorted();
    void buildTocs(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now);

    TContentSettingsPtr settings_;
    Clock& clock_;
    mutable std::shared_mutex liveUrlsLock_;
    mutable std::shared_mutex folderTreeLock_;
    TStrList liveUrls_;
    std::int64_t folderTreeChanged_ = 0;
    mutable TPackageMap packageMap_;
    TEvent wakeEvent_{TEvent::Reset::Auto};
    TXmlStore store_;
    std::set<std::string> liveGetters_;
    TLivePollerStarter pollerStarter_;
    std::atomic<int> passes_{0};
};

}  // namespace mosaro
