/*
 * Keeps the map of all packages and rebuilds the TOC and folder texts in store_ when packages or
 * their visibility change. Other threads put and remove packages and then call commit, which wakes
 * the loop in execute; each pass copies what it needs under the locks and builds the texts without
 * them. The maker also runs one poller per live link found in the packages or settings, and stops
 * them when it ends. Where both locks are needed, liveUrlsLock_ is taken before the lock of
 * packageMap_; taking them the other way round could deadlock.
 */
#include "xmlMaker.h"

#include <algorithm>
#include <mutex>

#include "directoryChanges.h"
#include "exceptions.h"
#include "jsonTocDialects.h"
#include "letterPairs.h"
#include "logHandler.h"
#include "textUtils.h"
#include "tocEntries.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

// The longest single wait; a visibility change further ahead is reached by
// waiting again.
constexpr std::int64_t kMaxWaitMs = 2000000000;
// Required as it stands: a visibility change further ahead than this is
// waited for but not announced.
constexpr std::int64_t kWakeupLogHorizonMs = 155852612608LL;

TLogHandler* log() { return hasLog() ? &getLog() : nullptr; }

}  // namespace

TXmlMaker::TXmlMaker(TContentSettingsPtr settings, Clock& clock)
    : settings_(std::move(settings)), clock_(clock), store_(clock) {
    setPriority(0);
}

// execute stops the pollers when it ends; this covers a maker whose loop never ran. A second call
// finds nothing left to stop.
TXmlMaker::~TXmlMaker() { stopPollers(); }

void TXmlMaker::setLivePollerStarter(TLivePollerStarter starter) {
    {
        // The block releases the lock before startMissingPollers, which takes the same lock
        // itself.
        std::unique_lock write(liveUrlsLock_);
        pollerStarter_ = std::move(starter);
    }
    startMissingPollers();
}

bool TXmlMaker::isLiveUrl(const std::string& url) const {
    std::shared_lock read(liveUrlsLock_);
    return contains(liveUrls_, url);
}

// Asked by a poller about its own link; false tells it to end. Its entry is then erased, so that a
// later pass can start a new poller if the link comes back.
bool TXmlMaker::keepPolling(const std::string& url) {
    std::unique_lock write(liveUrlsLock_);
    if (contains(liveUrls_, url)) return true;
    if (auto it = liveGetters_.find(url); it != liveGetters_.end()) {
        // The poller asking is still running: it is freed later, never here.
        if (it->second) endedGetters_.push_back(std::move(it->second));
        liveGetters_.erase(it);
    }
    return false;
}

void TXmlMaker::markFolderTreeChanged() {
    std::unique_lock write(folderTreeLock_);
    folderTreeChanged_ = clock_.nowUtcUnixMillis().value;
}

// The later of two times: the last reported change of the folder tree and the last change in the
// store.
UtcUnixMillis TXmlMaker::folderTreeTime() const {
    std::shared_lock read(folderTreeLock_);
    return std::max(UtcUnixMillis(folderTreeChanged_), store_.getChangeTime());
}

// Takes effect for the texts only after commit, so that many packages can be put with a single
// wake-up.
void TXmlMaker::putPackage(const std::string& key, TVodPackagePtr package) {
    std::lock_guard guard(packageMap_);
    // The old package must leave folderMembers_ while the map still holds it; put replaces the
    // entry that old points to.
    if (const auto* old = packageMap_.find(key)) folderMembers_.remove(key, old->value);
    folderMembers_.put(key, package);
    packageMap_.put(key, std::move(package));
    uncommitted_ = true;
}

bool TXmlMaker::removePackage(const std::string& key) {
    std::lock_guard guard(packageMap_);
    const auto* old = packageMap_.find(key);
    if (!old) return false;
    // Needs old, which points into the map and is no longer valid after the removal in the next
    // step.
    folderMembers_.remove(key, old->value);
    packageMap_.remove(key);
    uncommitted_ = true;
    return true;
}

// Removes the packages at or below prefix and returns their keys, in reverse map order. Keys are
// gathered and entries erased under one lock, so the result matches exactly what went away.
std::vector<std::string> TXmlMaker::removePackages(const std::string& prefix) {
    auto below = [&](const std::string& key) { return isKeyAtOrBelow(key, prefix); };
    std::vector<std::string> removed;
    std::lock_guard guard(packageMap_);
    for (int i = packageMap_.count() - 1; i >= 0; --i)
        if (below(packageMap_.keyAt(i))) removed.push_back(packageMap_.keyAt(i));
    packageMap_.eraseIf([&](const auto& e) {
        if (!below(e.key)) return false;
        folderMembers_.remove(e.key, e.value);
        return true;
    });
    if (!removed.empty()) uncommitted_ = true;
    return removed;
}

// Drops the packages whose keys are not in found. Nothing is added: keys in found that the map
// lacks have to come through putPackage. Returns whether anything was dropped.
bool TXmlMaker::replaceAll(const std::set<std::string>& found) {
    std::lock_guard guard(packageMap_);
    const bool deleted = packageMap_.eraseIf([&](const auto& e) {
        if (found.count(e.key)) return false;
        folderMembers_.remove(e.key, e.value);
        return true;
    }) > 0;
    if (deleted) uncommitted_ = true;
    return deleted;
}

void TXmlMaker::commit() {
    bool changed = false;
    {
        std::lock_guard guard(packageMap_);
        // Reads and clears the flag in one step under the lock, so a change made just after it
        // counts for the next commit. A commit with nothing changed wakes nobody.
        std::swap(changed, uncommitted_);
    }
    if (changed) wakeEvent_.set();
}

// Copies keys and pointers under the lock, so that the caller can walk the result while the map
// goes on changing.
std::vector<std::pair<std::string, TVodPackagePtr>> TXmlMaker::packages() const {
    std::lock_guard guard(packageMap_);
    std::vector<std::pair<std::string, TVodPackagePtr>> out;
    out.reserve(static_cast<std::size_t>(packageMap_.count()));
    for (const auto& e : packageMap_) out.emplace_back(e.key, e.value);
    return out;
}

int TXmlMaker::packageCount() const {
    std::lock_guard guard(packageMap_);
    return packageMap_.count();
}

void TXmlMaker::findDetails(const std::string& path, TSimplePackageDetails& details) const {
    std::lock_guard guard(packageMap_);
    // The first match in the documents' order: the map itself keeps the order of arrival.
    const std::string* bestKey = nullptr;
    // Both best pointers refer into the map, so the lock is held until fillDetails has copied the
    // values.
    const TVodPackage* best = nullptr;
    for (const auto& e : packageMap_)
        if (endsWith("/" + e.value->documentLink, path) && (!bestKey || comparePathKeys(e.key, *bestKey) < 0)) {
            bestKey = &e.key;
            best = e.value.get();
        }
    if (!best) throw CollectionElementMissingException("No package has the document path %s", path);
    best->fillDetails(details);
}

namespace {

// Deepest keys first, equal depths in the locale-aware order, as the documents list them.
void sortByPathKey(std::vector<std::string>& keys, std::vector<TVodPackagePtr>& packages) {
    struct Item {
        std::ptrdiff_t depth;
        std::size_t at;
    };
    // Sorts positions and then moves each package once. keys and packages must match index by
    // index on entry; afterwards only packages is in the new order. "a\b\c.xml" with two
    // separators comes before "a\d.xml" with one.
    std::vector<Item> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = {std::count(keys[i].begin(), keys[i].end(), '\\'), i};
    std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
        if (a.depth != b.depth) return a.depth > b.depth;
        return localeCompareTotal(keys[a.at], keys[b.at]) < 0;
    });
    std::vector<TVodPackagePtr> sorted;
    sorted.reserve(order.size());
    for (const Item& item : order) sorted.push_back(std::move(packages[item.at]));
    packages = std::move(sorted);
}

}  // namespace

// What one pass works on, copied under the locks so that building needs none of them. A nextChange
// of 0 means that no visibility change lies ahead.
struct TXmlMaker::PassInput {
    bool everything = false;
    std::int64_t nextChange = 0;
    std::vector<TVodPackagePtr> all;  // sorted by path key, for a pass over everything
    std::vector<std::string> allKeys;
    // The changed folders with their packages in map order, otherwise.
    std::vector<std::pair<std::string, std::vector<TVodPackagePtr>>> changedFolders;
};

// Each round waits for a commit or for the next visibility change, then rebuilds. A commit alone
// asks for the changed folders; the first pass, a time-out and a failed pass ask for everything.
void TXmlMaker::execute() {
    // The maker owns the live links, so its pollers end with it.
    struct PollerStop {
        TXmlMaker* maker;
        ~PollerStop() { maker->stopPollers(); }
    } pollerStop{this};
    std::int64_t nextChange = 0;
    bool everything = true;  // the first pass runs at once, so every TOC exists from the start
    while (!terminated()) {
        try {
            if (!everything) {
                int waitMs = -1;
                if (nextChange != 0) {
                    const std::int64_t left = nextChange - clock_.nowLocalUnixMillis().value;
                    // A change already due gives a wait of 0. The upper limit, about 23 days,
                    // keeps the value within an int.
                    waitMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, kMaxWaitMs));
                }
                try {
                    waitForEvent(wakeEvent_, waitMs);
                } catch (const InterruptedException&) {
                    // The wait reports its time-out with the same exception type as a stop, so
                    // terminated() has to tell them apart.
                    if (terminated()) throw;
                    everything = true;  // the time-out: a visibility change is due
                }
            }
            // A visibility change passed while changes kept the maker busy.
            if (nextChange != 0 && nextChange <= clock_.nowLocalUnixMillis().value) everything = true;
            nextChange = rebuild(everything);
            // Reached only after a pass that did not throw. A failed one may already have taken
            // the list of changed folders, which is why the handler below asks for everything.
            everything = false;
        } catch (const InterruptedException&) {
            if (terminated()) return;
        } catch (const std::exception& e) {
            // Keep going: one bad pass must not freeze the TOCs until a restart.
            everything = true;
            if (auto* l = log()) l->warningException(e, "XML Maker experienced one or more unexpected problems");
        }
    }
}

// The TOCs list packages from all folders, so while one group is switched on each pass has to take
// everything; passes over changed folders only happen when all groups are off.
bool TXmlMaker::wholeDocumentsWanted() const {
    for (const TTocBuildGroup& group : tocBuildGroups())
        if (!isSwitchedOff(group.off, *settings_)) return true;
    return false;
}

// The caller must hold liveUrlsLock_ for writing, because liveUrls_ is extended here.
TXmlMaker::PassInput TXmlMaker::takePassInput(bool everything, LocalUnixMillis now) {
    PassInput input;
    input.everything = everything;
    std::lock_guard guard(packageMap_);
    auto consider = [&](std::int64_t t) {
        // Keeps the nearest time still ahead: at now 100, the times 90, 150 and 120 leave 120.
        // Unset times of 0 drop out as past.
        if (t > now.value && (input.nextChange == 0 || t < input.nextChange)) input.nextChange = t;
    };
    if (everything) input.all.reserve(static_cast<std::size_t>(packageMap_.count()));
    for (const auto& e : packageMap_) {
        const TVodPackage& p = *e.value;
        if (p.categories.containsKey("jq:liveLinkUrl")) {
            const std::string live = p.categories.first("jq:liveLinkUrl");
            if (!live.empty() && !contains(liveUrls_, live)) liveUrls_.push_back(live);
        }
        consider(p.embargoTime);
        consider(p.expiryTime);
        if (everything) input.all.push_back(e.value);
    }
    if (everything) input.allKeys.reserve(input.all.size());
    // Walks the map in the same order under the same lock, so allKeys and all match index by
    // index, as sortByPathKey requires.
    if (everything)
        for (const auto& e : packageMap_) input.allKeys.push_back(e.key);
    // Taken in a full pass as well, since that pass covers these folders and they need not be
    // built again in the next one.
    const std::set<std::string> changed = folderMembers_.takeChanged();
    if (!everything)
        for (const std::string& folder : changed)
            input.changedFolders.emplace_back(folder, folderMembers_.sorted(folder));
    return input;
}

std::int64_t TXmlMaker::rebuild(bool everything) {
    // One time for the whole pass, so that every text judges visibility at the same moment.
    const LocalUnixMillis now = clock_.nowLocalUnixMillis();
    PassInput input;
    {
        // Held from the clearing until the list is filled again; a poller calling keepPolling in
        // between would find its link missing and end.
        std::unique_lock write(liveUrlsLock_);
        liveUrls_.clear();
        if (!settings_->defaultLiveLinkUrl.empty()) liveUrls_.push_back(settings_->defaultLiveLinkUrl);
        input = takePassInput(everything || wholeDocumentsWanted(), now);
    }
    startMissingPollers();
    // Sorted here, not under the map's lock: the watcher keeps feeding the map meanwhile.
    sortByPathKey(input.allKeys, input.all);
    const std::int64_t nextChange = input.nextChange;
    auto* l = log();
    if (nextChange != 0 && nextChange < now.value + kWakeupLogHorizonMs && l)
        l->statusFmt("Next wakeup for package visibility change: %s", tocDateText(nextChange));
    // Leaves the pass by the way execute knows: it sees terminated() and returns.
    if (terminated()) throw InterruptedException("");
    if (l) l->finer("Checking for content changes");
    buildTocs(input, now);
    if (terminated()) throw InterruptedException("");
    if (l) l->finer("XML Maker done");
    ++passes_;
    return nextChange;
}

// Sorts out finished pollers and reserves the missing links under the lock, then frees and starts
// pollers without it. It can be called from setLivePollerStarter and from a pass at the same time.
void TXmlMaker::startMissingPollers() {
    std::vector<std::string> newUrls;
    std::vector<TLivePoller> ended;
    TLivePollerStarter starter;
    {
        std::unique_lock write(liveUrlsLock_);
        if (!pollerStarter_) return;
        // A poller that ended on its own (not told to) leaves its link free.
        for (auto it = liveGetters_.begin(); it != liveGetters_.end();) {
            if (it->second && it->second->isFinished()) {
                endedGetters_.push_back(std::move(it->second));
                it = liveGetters_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = endedGetters_.begin(); it != endedGetters_.end();) {
            if (!*it || (*it)->isFinished()) {
                ended.push_back(std::move(*it));
                it = endedGetters_.erase(it);
            } else {
                ++it;
            }
        }
        for (const std::string& url : liveUrls_)
            if (liveGetters_.emplace(url, nullptr).second) newUrls.push_back(url);
        starter = pollerStarter_;
    }
    ended.clear();  // their bodies have ended: freed at once
    // A poller asks keepPolling, which takes the lock.
    for (const std::string& url : newUrls) {
        TLivePoller poller = starter(url);
        if (!poller) continue;
        std::unique_lock write(liveUrlsLock_);
        // The lock was free while the starter ran, so the new poller may already have asked
        // keepPolling and lost its entry.
        auto it = liveGetters_.find(url);
        if (it != liveGetters_.end() && !it->second)
            it->second = std::move(poller);
        else
            endedGetters_.push_back(std::move(poller));  // already told to end
    }
}

// Empties both lists under the lock but ends the pollers after releasing it, because a poller
// still running may need the lock for keepPolling.
void TXmlMaker::stopPollers() {
    std::vector<TLivePoller> pollers;
    {
        std::unique_lock write(liveUrlsLock_);
        // Without a starter, startMissingPollers returns at once, so no new poller appears after
        // this.
        pollerStarter_ = nullptr;
        for (auto& [url, poller] : liveGetters_) pollers.push_back(std::move(poller));
        liveGetters_.clear();
        for (auto& poller : endedGetters_) pollers.push_back(std::move(poller));
        endedGetters_.clear();
    }
    constexpr int kStopAllMs = 2500;  // inside the maker's own 3000 ms
    const std::int64_t deadline = tickCount64() + kStopAllMs;
    for (TLivePoller& poller : pollers) {
        if (!poller) continue;
        // All pollers share one deadline: if the first takes 2000 ms, the second gets 500, and
        // those after the deadline 1 ms each.
        poller.get_deleter().timeoutMs = int(std::max<std::int64_t>(1, deadline - tickCount64()));
        poller.reset();  // a poller that overruns frees itself when it ends
    }
}

void TXmlMaker::buildTocs(const PassInput& input, LocalUnixMillis now) {
    auto* l = log();
    if (input.everything) {
        for (const TTocBuildGroup& group : tocBuildGroups()) {
            if (!isSwitchedOff(group.off, *settings_)) {
                // Each group has its own handler, so one that fails does not keep the others or
                // the folder texts from being built.
                try {
                    buildTocGroup(group.off, input.all, now);
                } catch (const std::exception& e) {
                    if (l) l->statusException(e, group.failureText);
                }
            }
            // Skips the folder texts too; rebuild then sees the stop and raises the interruption.
            if (terminated()) return;
        }
    }
    try {
        if (input.everything) {
            buildAllFolderTexts(input.all, now);
        } else {
            buildChangedFolderTexts(input, now);
        }
    } catch (const std::exception& e) {
        if (l) l->statusException(e, "XML error creating JSON");
    }
}

void TXmlMaker::buildAllFolderTexts(const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now) {
    store_.beginFolderPass();
    for (auto& [folder, text] : buildFolderTexts(packages, now)) store_.setFolderText(folder, std::move(text));
    store_.endFolderPass();
}

// What a pass over everything leaves, for the changed folders only: a folder
// with visible packages has their text, one without has none, and "" holds
// the one empty text while no folder has any.
void TXmlMaker::buildChangedFolderTexts(const PassInput& input, LocalUnixMillis now) {
    for (const auto& [folder, packages] : input.changedFolders) {
        auto texts = buildFolderTexts(packages, now);
        // An empty folder name in the first entry means that none of the folder's packages is
        // visible now.
        if (texts.front().first.empty()) {
            store_.dropFolderText(folder);
        } else {
            store_.setFolderText(folder, std::move(texts.front().second));
        }
    }
    if (input.changedFolders.empty()) return;
    // Example: while only the "" text exists, setting "news" makes the count 2, and "" is dropped.
    // When the last folder text goes, the count is 0 and "" returns.
    if (store_.folderTextCount() == 0) {
        store_.setFolderText(std::string(), std::string());
    } else if (store_.folderTextCount() > 1) {
        store_.dropFolderText(std::string());
    }
}

void TXmlMaker::buildTocGroup(TTocSwitch group, const std::vector<TVodPackagePtr>& packages, LocalUnixMillis now) {
    for (const TTocDialect& d : tocDialects()) {
        if (d.buildOff != group) continue;
        for (const TTocFeed& f : d.feeds) {
            // Such a feed is encoded from the stored text of the dialect's first feed, so the
            // first feed has to be built before it; the order of feeds matters.
            if (f.letterPairs)
                store_.setToc(f.type, bytesToLetterPairs(*store_.getToc(d.feeds.front().type).text));
            else if (f.build)
                store_.setToc(f.type, f.build(f.type, packages, *settings_, now));
        }
    }
}

}  // namespace mosaro
