/*
 * Serves slide pictures from a shared cache and lets one request fetch what the others wait for. A
 * request looks its entry up under the write lock; when the entry is missing or expired it is
 * marked pending, and the fetch then runs with the lock released. Finishing the fetch publishes
 * the result, or just clears the mark, and wakes the waiters. Resizing happens afterwards on the
 * request's own copy, which is stored under a key that includes the size. Live-status texts live
 * in the same map and count towards the same size bound.
 */
#include "slideEngine.h"

#include <chrono>
#include <mutex>
#include <random>

#include "httpExceptions.h"
#include "jpegResize.h"
#include "logHandler.h"
#include "memoryStream.h"
#include "textUtils.h"

namespace mosaro {

namespace {

// Bounds a single wait, not the whole: a request whose entry is still pending after 2 s looks
// again and waits once more.
constexpr int kPendingWaitMs = 2000;
constexpr std::int64_t kFailureMemoryMs = 20000;
constexpr std::int64_t kPruneGraceMs = 10;

TLogHandler* log() { return hasLog() ? &getLog() : nullptr; }

// Clears the pending mark of a fetch that ended before it stored its result,
// so requests waiting for it never wait in vain.
struct PendingGuard {
    std::function<void()> clear;
    bool stored = false;
    ~PendingGuard() {
        if (!stored) clear();
    }
};

std::string resizedPicture(const std::string& picture, int width, int height) {
    TJQMemoryStream in;
    in.write(picture.data(), static_cast<std::int64_t>(picture.size()));
    in.seek(SeekOrigin::Start, 0);
    const TJpegSize size = probeJpegSize(in);
    if (size.width <= 0 || size.height <= 0) throw JpegException("The picture has no size");
    in.seek(SeekOrigin::Start, 0);
    return resizeJpeg(in, width, height);
}

}  // namespace

TRandomBelow defaultRandomBelow() {
    // The state is shared because a std::function must be copyable and a mutex is not; copies of
    // the function draw from one generator, one at a time.
    auto state = std::make_shared<std::pair<std::mutex, std::mt19937>>();
    state->second.seed(std::random_device{}());
    return [state](int bound) {
        std::lock_guard guard(state->first);
        // A bound of 0 or less counts as 1 and yields 0, so a prune factor of 0 prunes on each
        // request.
        return std::uniform_int_distribution<int>(0, std::max(1, bound) - 1)(state->second);
    };
}

TSlideEngine::TSlideEngine(TSlideEngineOptions options, std::unique_ptr<ISlideFetcher> fetcher, Clock& clock,
                           TRandomBelow random)
    : options_(options), fetcher_(std::move(fetcher)), clock_(clock), random_(std::move(random)) {}

// The extremes serve as marks: a new entry's INT64_MIN is expired at once, and INT64_MAX never
// expires.
bool TSlideEngine::expired(const TCacheEntry& e) const { return clock_.tickCount64() > e.expiry; }

std::int64_t TSlideEngine::expiryFromNow(std::int64_t ms) const { return clock_.tickCount64() + ms; }

int TSlideEngine::entryCount() const {
    std::shared_lock read(lock_);
    return cache_.count();
}

bool TSlideEngine::isCached(const std::string& key) const {
    std::shared_lock read(lock_);
    return cache_.containsKey(key);
}

// The entry is copied but its picture is shared by pointer, so storing does not duplicate the
// image bytes.
void TSlideEngine::store(const std::string& key, const TCacheEntry& entry) {
    cache_.put(key, entry.CreateCopy());
    trimToSize();
}

// Kept on every store, not only when a prune is drawn, so the cache never
// grows past its bound between prunes.
void TSlideEngine::trimToSize() {
    // At least one entry is allowed, even with a configured size of 0. Eviction does not look at
    // the pending mark; finishFetch copes with an entry that has gone, by storing it anew or
    // finding no mark to clear.
    const int limit = std::max(1, options_.cacheSize);
    while (cache_.count() > limit) cache_.deleteAt(0);
}

void TSlideEngine::prune() {
    Lock write(lock_);
    pruneLocked();
}

void TSlideEngine::pruneLocked() {
    // With the clock at 100000 the limit is 99990: an entry that expired at 99985 goes, one that
    // expired at 99995 stays.
    const std::int64_t limit = clock_.tickCount64() - kPruneGraceMs;
    cache_.eraseIf([&](const auto& e) { return !e.value->pending && e.value->expiry < limit; });
    trimToSize();
}

std::shared_ptr<const std::string> TSlideEngine::getSlide(const std::string& url, int width, int height,
                                                          const std::string& tag) {
    // A draw of 0 rather than 1, so every factor prunes, 1 on every request.
    if (random_(options_.cachePruneFactor) == 0) prune();
    const std::string sizedKey = jqFormat("%d:%d:%s", width, height, url);
    TCacheEntry work = lookUp(url, sizedKey, width != 0 || height != 0, tag);
    auto* l = log();
    if (expired(work)) {
        // Must exist before the fetch starts, since the fetcher may throw. The default entry it
        // passes is itself pending, which tells finishFetch that there is no result.
        PendingGuard guard{[&] { finishFetch(url, TCacheEntry{}); }};
        fetch(url, work, tag, guard.stored);
    } else if (l) {
        l->finestFmt("(%s) Request %s is valid in the cache", tag, sizedKey);
    }
    // An original carries the size 0 x 0, so a request for 0 x 0 takes it unchanged, and a cached
    // copy of the right size is not scaled again.
    if (work.errorText.empty() && (work.resizedWidth != width || work.resizedHeight != height))
        resize(url, sizedKey, work, width, height, tag);
    if (!work.errorText.empty() || !work.hasPicture()) {
        if (l) l->finestFmt("(%s) Serving error for request %s from cache", tag, url);
        throw HttpException(work.errorText, "", 0);
    }
    if (l) l->finestFmt("(%s) Serving %s", tag, sizedKey);
    return work.picture;
}

TCacheEntry TSlideEngine::lookUp(const std::string& url, const std::string& sizedKey, bool sized,
                                 const std::string& tag) {
    auto* l = log();
    Lock write(lock_);
    for (;;) {
        const TCacheEntry* candidate = nullptr;
        if (sized) {
            // A sized copy that has expired is passed over, so the request falls back to the
            // original under the plain URL.
            if (auto* s = cache_.find(sizedKey); s && (s->value->pending || !expired(*s->value)))
                candidate = s->value.get();
        }
        auto* plain = cache_.find(url);
        if (!candidate && plain) candidate = plain->value.get();
        if (!candidate) {
            if (l)
                l->fineFmt("(%s) Liveslide entry %s missing. Recording that we're going to get it in the cache.", tag,
                           url);
            // The placeholder is pending and the returned entry is expired, which makes the caller
            // the one that fetches.
            store(url, TCacheEntry{});
            return TCacheEntry{};
        }
        if (candidate->pending) {
            if (l) l->fineFmt("(%s) Another liveslide request for %s is pending. Will wait for it", tag, url);
            // Waiting releases the lock, so other threads may replace or remove entries meanwhile.
            // Pointers found before are not used again; the loop repeats both lookups.
            fetchFinished_.wait_for(write, std::chrono::milliseconds(kPendingWaitMs));
            continue;
        }
        // A copy, because the lock ends with this call. It keeps the old picture and its
        // modification time, which a 304 answer relies on.
        TCacheEntry work = *candidate;
        if (expired(work)) {
            if (l)
                l->fineFmt("(%s) Liveslide entry %s has expired. Recording that we're going to get it in the cache.",
                           tag, url);
            // Set under the same lock that found the entry expired, so requests that come later
            // see the mark and wait.
            plain->value->pending = true;
        } else if (!work.errorText.empty() && l) {
            l->fineFmt("(%s) %s is recorded as being unavailable", tag, url);
        }
        return work;
    }
}

void TSlideEngine::finishFetch(const std::string& url, const TCacheEntry& entry) {
    {
        Lock write(lock_);
        if (entry.pending) {
            // No result: only the mark goes, whatever the entry held stays.
            if (auto* e = cache_.find(url)) e->value->pending = false;
        } else {
            store(url, entry);
        }
    }
    // Waiters for different URLs share this one condition, so all are woken and each checks its
    // own entry. The lock is already released, so they need not block on it.
    fetchFinished_.notify_all();
}

void TSlideEngine::fetch(const std::string& url, TCacheEntry& entry, const std::string& tag, bool& stored) {
    auto* l = log();
    if (l) l->finestFmt("(%s) Making subrequest to %s", tag, url);
    const std::int64_t started = clock_.tickCount64();
    // Milliseconds become whole seconds here: 1700000000500 is sent as 1700000000.
    TSlideFetchResult r = fetcher_->fetch(url, entry.lastModified / 1000);
    const std::int64_t elapsed = clock_.tickCount64() - started;
    // An answer without a time keeps the earlier one for the next conditional request.
    if (r.lastModified != 0) entry.lastModified = r.lastModified;
    entry.pending = false;
    if (r.status == 304) {
        if (l) l->finestFmt("(%s) Liveslide %s not modified", tag, url);
        // The picture already held stays and gets a new lifetime; 60 s sets the expiry to now +
        // 60000 ms.
        entry.expiry = expiryFromNow(std::int64_t(options_.cacheExpireSecs) * 1000);
    } else if (r.status != 200) {
        if (l) l->fineFmt("(%s) Failed to get liveslide %s: %s", tag, url, r.statusText);
        entry.errorText = r.statusText;
        // The failure is stored before the throw, so for 20 s requests that reach this entry fail
        // without asking the origin again. This request raises the status of the fetch, while
        // those answered from the cache raise 0.
        entry.expiry = expiryFromNow(kFailureMemoryMs);
        finishFetch(url, entry);
        stored = true;
        throw HttpException(r.statusText, "", r.status);
    } else {
        // Taken now because the next statement moves the body away.
        const double size = double(r.body.size());
        entry.picture = std::make_shared<const std::string>(std::move(r.body));
        entry.errorText.clear();
        entry.resizedWidth = entry.resizedHeight = 0;
        if (l) {
            // 50000 bytes in 200 ms give 50000 * 8 / 200 * 1000 = 2000000 bits/s. A fetch within
            // one clock tick has no rate and would divide by zero.
            const std::string rate = elapsed > 0 ? formatMetric("%3f", size * 8 / double(elapsed) * 1000) : "n/a ";
            l->finerFmt("(%s) Saving successful get of %s in cache. %sbytes in %ss = %sbits/s", tag, url,
                        formatMetric("%3f", size), formatMetric("%3f", double(elapsed) / 1000), rate);
        }
        entry.expiry = expiryFromNow(std::int64_t(options_.cacheExpireSecs) * 1000);
    }
    finishFetch(url, entry);
    stored = true;
}

void TSlideEngine::resize(const std::string& url, const std::string& sizedKey, TCacheEntry& entry, int width,
                          int height, const std::string& tag) {
    if (!entry.hasPicture()) return;
    if (auto* l = log()) l->finestFmt("(%s) Resizing image %s to %d:%d", tag, url, width, height);
    try {
        // Replaces this copy's pointer; the original in the cache and requests still holding it
        // are unaffected.
        entry.picture = std::make_shared<const std::string>(resizedPicture(*entry.picture, width, height));
        entry.resizedWidth = width;
        entry.resizedHeight = height;
        entry.pending = false;
        entry.expiry = expiryFromNow(std::int64_t(options_.cacheExpireSecs) * 1000);
        // Locked only after the scaling, so the slow work does not hold up other requests.
        Lock write(lock_);
        store(sizedKey, entry);
    } catch (const std::exception&) {
        entry.errorText = "Could not resize image";
        // The lock taken in the try block is already released by unwinding, so locking again
        // cannot deadlock. The error stays in this request's copy, and the original remains
        // cached.
        Lock write(lock_);
        if (cache_.containsKey(sizedKey)) cache_.remove(sizedKey);
    }
}

std::shared_ptr<const std::string> TSlideEngine::getLiveStatus(const std::string& url, const std::string&) {
    std::shared_lock read(lock_);
    const auto* e = cache_.find(url);
    if (!e || !e->value->errorText.empty() || !e->value->picture) throw HttpException("livestatus missing", "", 0);
    // The caller shares ownership, so the text stays valid even if a later poll replaces the
    // entry.
    return e->value->picture;
}

void TSlideEngine::storeLiveStatus(const std::string& url, const std::string& text, int status) {
    // Nothing is written in this case, so a shared lock is enough.
    if (status == 304) {
        std::shared_lock read(lock_);
        if (!cache_.containsKey(url))
            throw CollectionElementMissingException("Live status %s is no longer cached", url);
        return;
    }
    TCacheEntry e;
    e.pending = false;
    // Keeps pruning by age away from the entry, though the size bound can still evict it.
    e.expiry = INT64_MAX;
    if (status == 200)
        e.picture = std::make_shared<const std::string>(text);
    else
        e.errorText = text;
    Lock write(lock_);
    store(url, e);
}

}  // namespace mosaro
