#pragma once
// The cache of live slide pictures and live-status documents, keyed by URL
// (and by size for resized pictures), with expiry on the monotonic clock, a
// bound on the number of entries, random pruning, and a pending mark so that
// concurrent requests for one picture wait for a single fetch.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "orderedMap.h"
#include "slideFetcher.h"
#include "timeUtils.h"

namespace mosaro {

struct TCacheEntry {
    std::shared_ptr<const std::string> picture;  // immutable once stored; null: none
    bool pending = true;
    std::int64_t expiry = INT64_MIN;  // tick count (ms); valid while now <= expiry
    std::int64_t lastModified = 0;    // ms since 1970 (universal); 0: unknown
    std::string errorText;            // non-empty: a remembered failure
    int resizedWidth = 0;
    int resizedHeight = 0;

    std::unique_ptr<TCacheEntry> CreateCopy() const { return std::make_unique<TCacheEntry>(*this); }
    bool hasPicture() const { return picture && !picture->empty(); }
};

struct TSlideEngineOptions {
    int cacheExpireSecs = 60;
    int cachePruneFactor = 20;
    int cacheSize = 200;
};

// A number drawn uniformly from 0 to bound - 1.
using TRandomBelow = std::function<int(int bound)>;
TRandomBelow defaultRandomBelow();

class TSlideEngine {
public:
    TSlideEngine(TSlideEngineOptions options, std::unique_ptr<ISlideFetcher> fetcher, Clock& clock = systemClock(),
                 TRandomBelow random = defaultRandomBelow());

    // The picture of url, resized when width or height is not 0. HttpException
    // when it cannot be had: the origin's status, or 0 with the text.
    std::shared_ptr<const std::string> getSlide(const std::string& url, int width, int height, const std::string& tag);
    // The stored live-status document; HttpException "livestatus missing"
    // (status 0) when there is none or its last poll failed.
    std::shared_ptr<const std::string> getLiveStatus(const std::string& url, const std::string& tag);
    // 200 stores the text, 304 only checks that the document is still there
    // (CollectionElementMissingException when not), anything else stores the
    // text as the failure. Live-status entries never expire.
    void storeLiveStatus(const std::string& url, const std::string& text, int status);
    // Under the write lock: drops expired entries that are not pending, then
    // the oldest keys while there are more than the size allows.
    void prune();

    int entryCount() const;
    bool isCached(const std::string& key) const;

private:
    using Lock = std::unique_lock<std::shared_mutex>;
    bool expired(const TCacheEntry& e) const;
    std::int64_t expiryFromNow(std::int64_t ms) const;
    // Under the write lock.
    void pruneLocked();
    void store(const std::string& key, const TCacheEntry& entry);
    void trimToSize();
    // The working entry, found after any fetch under way has finished; an
    // expired one means this request fetches and holds the pending mark.
    TCacheEntry lookUp(const std::string& url, const std::string& sizedKey, bool sized, const std::string& tag);
    // Stores the answer under url (stored is set then) and raises on failure.
    void fetch(const std::string& url, TCacheEntry& entry, const std::string& tag, bool& stored);
    void resize(const std::string& url, const std::string& sizedKey, TCacheEntry& entry, int width, int height,
                const std::string& tag);
    // Stores the entry, or with a pending entry only clears the mark; wakes
    // the waiting requests.
    void finishFetch(const std::string& url, const TCacheEntry& entry);

    TSlideEngineOptions options_;
    std::unique_ptr<ISlideFetcher> fetcher_;
    Clock& clock_;
    TRandomBelow random_;
    mutable std::shared_mutex lock_;
    std::condition_variable_any fetchFinished_;
    TStrObjMap<TCacheEntry> cache_;  // guarded by lock_
};

}  // namespace mosaro
