#include "xmlMaker.h"

#include <algorithm>
#include <mutex>

#include "exceptions.h"
#include "jsonTocDialects.h"
#include "letterPairs.h"
#include "logHandler.h"
#include "podcastToc.h"
#include "textUtils.h"
#include "tocEntries.h"
#include "xmlTocDialects.h"

namespace mosaro {

namespace {

constexpr int kPassSleepMs = 1000;
// The longest single wait; a visibility change further ahead is reached by
// waiting again.
constexpr std::int64_t kMaxWaitMs = 2000000000;
constexpr std::int64_t kWakeupLogHorizonMs = 155852612608LL;

std::mutex instanceLock;
TXmlMaker* instance = nullptr;

TLogHandler* log() { return hasLog() ? &getLog() : nullptr; }

}  // namespace

TXmlMaker::TXmlMaker(TContentSettingsPtr settings, Clock& clock)
    : settings_(std::move(settings)), clock_(clock), store_(clock) {
    setPriority(0);
}

TXmlMaker::~TXmlMaker() = default;

TXmlMaker& TXmlMaker::createInstance(TContentSettingsPtr settings) {
    std::lock_guard guard(instanceLock);
    if (!instance) instance = new TXmlMaker(std::move(settings));
    return *instance;
}

TXmlMaker& TXmlMaker::getInstance() {
    std::lock_guard guard(instanceLock);
    if (!instance) throw InitialisationException("The TOC maker has not been created");
    return *instance;
}

bool TXmlMaker::hasInstance() {
    std::lock_guard guard(instanceLock);
    return instance != nullptr;
}

void TXmlMaker::freeInstance(int timeoutMs) {
    TXmlMaker* maker = nullptr;
    {
        std::lock_guard guard(instanceLock);
        std::swap(maker, instance);
    }
    if (maker) maker->stopAndFree(true, timeoutMs);
}

void TXmlMaker::setLivePollerStarter(TLivePollerStarter starter) {
    std::unique_lock write(liveUrlsLock_);
    pollerStarter_ = std::move(starter);
}

bool TXmlMaker::isLiveUrl(const std::string& url) const {
    std::shared_lock read(liveUrlsLock_);
    return contains(liveUrls_, url);
}

bool TXmlMaker::keepPolling(const std::string& url) {
    std::unique_lock write(liveUrlsLock_);
    if (contains(liveUrls_, url)) return true;
    liveGetters_.erase(url);
    return false;
}

void TXmlMaker::markFolderTreeChanged() {
    std::unique_lock write(folderTreeLock_);
    folderTreeChanged_ = clock_.nowUtcUnixMillis().value;
}

UtcUnixMillis TXmlMaker::folderTreeTime() const {
    std::shared_lock read(folderTreeLock_);
    return std::max(UtcUnixMillis(folderTreeChanged_), store_.getChangeTime());
}

void TXmlMaker::findDetails(const std::string& path, TSimplePackageDetails& details) const {
    std::lock_guard guard(packageMap_);
    for (const auto& e : packageMap_)
        if (endsWith("/" + e.value->documentLink, path)) {
            e.value->fillDetails(details);
            return;
        }
    throw CollectionElementMissingException("No package has the document path %s", path);
}

void TXmlMaker::execute() {
    std::int64_t nextChange = 0;
    bool firstPass = true;
    while (!terminated()) {
        try {
            sleep(kPassSleepMs);
            // The first pass runs at once, so every TOC exists from the start,
            // also for an empty library.
            if (!firstPass) {
                int waitMs = -1;
                if (nextChange != 0) {
                    const std::int64_t left = nextChange - clock_.nowLocalUnixMillis().value;
                    waitMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, kMaxWaitMs));
                }
                try {
                    waitForEvent(wakeEvent_, waitMs);
                } catch (const InterruptedException&) {
                    if (terminated()) throw;  // else the time-out: a visibility change is due
                }
            }
            firstPass = false;
            nextChange = rebuild();
        } catch (const InterruptedException&) {
            if (terminated()) return;
        } catch (const std::exception& e) {
            // Keep going: one bad pass must not freeze the TOCs until a restart.
            if (auto* l = log()) l->warningException(e, "XML Maker experienced one or more unexpected problems");
        }
    }
}

std::vector<TVodPackagePtr> TXmlMaker::snapshotSorted() {
    std::lock_guard guard(packageMap_);
    packageMap_.sortByPathDepth();
    std::vector<TVodPackagePtr> packages;
    packages.reserve(static_cast<std::size_t>(packageMap_.count()));
    for (const auto& e : packageMap_) packages.push_back(e.value);
    return packages;
}

std::int64_t TXmlMaker::rebuild() {
    const LocalUnixMillis now = clock_.nowLocalUnixMillis();
    std::int64_t nextChange = 0;
    std::vector<TVodPackagePtr> packages;
    {
        std::unique_lock write(liveUrlsLock_);
        liveUrls_.clear();
        if (!settings_->defaultLiveLinkUrl.empty()) liveUrls_.push_back(settings_->defaultLiveLinkUrl);
        packages = snapshotSorted();
        auto consider = [&](std::int64_t t) {
            if (t > now.value && (nextChange == 0 || t < nextChange)) nextChange = t;
        };
        for (const TVodPackagePtr& p : packages) {
            const std::string live = p->categories.first("jq:liveLinkUrl");
            if (!live.empty() && !contains(liveUrls_, live)) liveUrls_.push_back(live);
            consider(p->embargoTime);
            consider(p->expiryTime);
        }
        for (const std::string& url : liveUrls_)
            if (pollerStarter_ && liveGetters_.insert(url).second) pollerStarter_(url);
    }
    auto* l = log();
    if (nextChange != 0 && nextChange < now.value + kWakeupLogHorizonMs && l)
        l->statusFmt("Next wakeup for package visibility change: %s", tocDateText(nextChange));
    if (terminated()) throw InterruptedException("");
    if (l) l->finer("Checking for content changes");
    buildTocs(packages, now);
    if (terminated()) throw InterruptedException("");
    if (l) l->finer("XML Maker done");
    ++passes_;
    return nextChange;
}

void TXmlMaker::buildTocs(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now) {
    const TContentSettings& s = *settings_;
    auto* l = log();
    if (!s.skipBackwardsCompatibleTocs) {
        try {
            std::string v1 = buildV1Toc(packages, now);
            store_.setToc(tocV1Scrambled, bytesToLetterPairs(v1));
            store_.setToc(tocV1, std::move(v1));
            store_.setToc(tocV2, buildVrxToc(tocV2, packages, s, now));
            store_.setToc(tocAudioPodcast, buildPodcastToc(true, packages, s, now));
            store_.setToc(tocVideoPodcast, buildPodcastToc(false, packages, s, now));
            store_.setToc(tocPodJson, buildPodJs(packages, now));
        } catch (const std::exception& e) {
            if (l) l->statusException(e, "XML error creating backwards compatible TOCs");
        }
    }
    if (terminated()) return;
    if (!s.skipToc3) {
        try {
            store_.setToc(tocV3, buildVrxToc(tocV3, packages, s, now));
            store_.setToc(tocV3Admin, buildVrxToc(tocV3Admin, packages, s, now));
        } catch (const std::exception& e) {
            if (l) l->statusException(e, "XML error creating TOC3");
        }
    }
    if (terminated()) return;
    try {
        store_.beginFolderPass();
        for (auto& [folder, text] : buildFolderTexts(packages, now)) store_.setFolderText(folder, std::move(text));
        store_.endFolderPass();
    } catch (const std::exception& e) {
        if (l) l->statusException(e, "XML error creating JSON");
    }
}

}  // namespace mosaro
