/*
 * Runs one blocking request of an THttpWrapper inside execute and leaves the outcome in the
 * thread's result: the body as its message, or a failure. The two free functions differ only in
 * the conditional flag and the time they hand to startRequest.
 */
#include "asyncHttpWrapper.h"

#include "logHandler.h"

namespace mosaro {

TAsyncHttpWrapper::TAsyncHttpWrapper(std::unique_ptr<THttpWrapper> wrapper, std::string url, bool conditional,
                                     LocalUnixSecs time, IThreadNotifiable* owner)
    : TAutoFreeThread(owner),
      wrapper_(std::move(wrapper)),
      time_(time),
      conditional_(conditional),
      url_(std::move(url)) {}

void TAsyncHttpWrapper::wakeUp() {
    // Comes from another thread while execute may be inside a request on the same wrapper_; the
    // abort is what gets it out of there.
    wrapper_->abort();
    TAutoFreeThread::wakeUp();
}

void TAsyncHttpWrapper::execute() {
    TThreadResult& result = getResult();
    // The log gets this form of the address, the request the full url_.
    const std::string shown = urlForMessages(url_);
    try {
        if (hasLog()) getLog().fineFmt("async getting: %s", shown);
        result.message = conditional_ ? wrapper_->getIfModified(url_, time_) : wrapper_->get(url_);
        if (hasLog()) getLog().fineFmt("async got: %s", shown);
    } catch (const HttpException& e) {
        result.setFailed(e.summary(), e.what());
    } catch (const std::exception& e) {
        result.setFailed(e.what(), "");
    }
}

namespace {

TAsyncHttpWrapper* startRequest(std::unique_ptr<THttpWrapper> client, const std::string& url, bool conditional,
                                LocalUnixSecs time, IThreadNotifiable* owner) {
    auto* thread = new TAsyncHttpWrapper(std::move(client), url, conditional, time, owner);
    thread->start();
    return thread;
}

}  // namespace

TAsyncHttpWrapper* getAsync(std::unique_ptr<THttpWrapper> client, const std::string& url, IThreadNotifiable* owner) {
    // A plain get does not touch the time, so time() still gives 0 afterwards.
    return startRequest(std::move(client), url, false, LocalUnixSecs(0), owner);
}

TAsyncHttpWrapper* getIfModifiedAsync(std::unique_ptr<THttpWrapper> client, const std::string& url, LocalUnixSecs time,
                                      IThreadNotifiable* owner) {
    return startRequest(std::move(client), url, true, time, owner);
}

}  // namespace mosaro
