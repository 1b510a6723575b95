/*
 * Runs a thread that polls the status document of one link, stores the outcome with its HTTP code
 * in the slide engine, and sleeps pollMs_ between rounds. The time that makes a fetch conditional
 * lives in execute and is passed to pollOnce by reference, so it carries over from round to round.
 * A failed round does not end the thread.
 */
#include "liveStatusGetter.h"

#include "exceptions.h"
#include "logHandler.h"
#include "slideEngine.h"

namespace mosaro {

TLiveStatusGetter::TLiveStatusGetter(std::string linkUrl, std::shared_ptr<TSlideEngine> engine,
                                     std::function<bool(const std::string&)> keepPolling, int pollMs)
    : linkUrl_(std::move(linkUrl)),
      engine_(std::move(engine)),
      keepPolling_(std::move(keepPolling)),
      pollMs_(pollMs),
      client_(nullptr, nullptr, kLiveStatusTimeoutMs, kLiveStatusTimeoutMs, 0) {}

// A stop must not wait for a fetch of up to 15 s.
void TLiveStatusGetter::wakeUp() {
    TManagedThread::wakeUp();
    if (terminated()) client_.abort();
}

void TLiveStatusGetter::execute() {
    LocalUnixSecs known(0);
    while (!terminated()) {
        try {
            pollOnce(known);
        } catch (const std::exception& e) {
            if (terminated()) return;
            if (hasLog()) getLog().warningException(e, "Exception getting liveslide");
        }
        if (terminated() || !keepPolling_(linkUrl_)) return;
        sleep(pollMs_);
    }
}

void TLiveStatusGetter::pollOnce(LocalUnixSecs& known) {
    const std::string url = linkUrl_ + "/livestatus.xml";
    auto* l = hasLog() ? &getLog() : nullptr;
    try {
        const std::string body = client_.getIfModified(url, known);
        const char* state = body.find("<noLiveBroadcast>") != std::string::npos ? "off-air" : "ON-AIR";
        if (l) l->finestFmt("livestatusgetter got HTTP 200 (%d bytes, %s) from %s", int(body.size()), state, linkUrl_);
        engine_->storeLiveStatus(url, body, 200);
    } catch (const HttpException& e) {
        // An exception after a stop may just be the aborted fetch, so it is not stored as the
        // link's status.
        if (terminated()) return;
        // 304 is the normal answer when nothing has changed, so it is not logged as an error, but
        // it is still reported to the engine below.
        if (e.statusCode() != 304 && l)
            l->finestFmt("livestatusgetter error getting %s: %s", linkUrl_, std::string(e.what()));
        try {
            engine_->storeLiveStatus(url, e.what(), e.statusCode());
        } catch (const CollectionElementMissingException&) {
            known = LocalUnixSecs(0);  // the document was pruned: fetch it whole next time
        }
    }
}

}  // namespace mosaro
