/*
 * Keeps a map from each running request thread to the handler waiting for its reply. get and
 * getIfModified add an entry, threadFinished takes it out and calls the handler, and the
 * destructor waits for the map to run empty.
 */
#include "httpTrayRequester.h"

#include <chrono>
#include <thread>

#include "threadSynchronizer.h"

namespace mosaro {

namespace {
constexpr int kStopWaitMs = 3000;
}

THttpTrayRequester::~THttpTrayRequester() {
    abortAll();
    // The threads report to this object: wait for them before it goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    // The ends arrive through the call queue, so on the main thread this loop has to serve it;
    // sleeping alone would only use up the time.
    while (!running_.empty() && std::chrono::steady_clock::now() < deadline) {
        if (threadSynchronizer().isMainThread() && !threadSynchronizer().processQueue()) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::unique_ptr<THttpWrapper> THttpTrayRequester::newClient() const {
    return std::make_unique<THttpWrapper>(nullptr, nullptr, readTimeoutMs_, kConnectTimeoutMs, 0);
}

void THttpTrayRequester::get(const std::string& url, TTrayReplyHandler done) {
    if (closing_) return;
    // The thread already runs when its entry is stored; its end is reported through the queue on
    // this same thread, so not before get returns.
    running_[getAsync(newClient(), url, this)] = std::move(done);
}

void THttpTrayRequester::getIfModified(const std::string& url, LocalUnixSecs time, TTrayReplyHandler done) {
    if (closing_) return;
    running_[getIfModifiedAsync(newClient(), url, time, this)] = std::move(done);
}

void THttpTrayRequester::threadFinished(TBaseManagedThread* thread, const TThreadResult& result) {
    auto it = running_.find(thread);
    if (it == running_.end()) return;
    TTrayReplyHandler done = std::move(it->second);
    // Erased before the call, so the handler sees idle() without this request and may start a new
    // one.
    running_.erase(it);
    if (closing_ || !done) return;
    auto* request = static_cast<TAsyncHttpWrapper*>(thread);
    TTrayReply reply;
    reply.success = result.success;
    if (result.success) reply.body = result.message;
    reply.time = request->time();
    done(reply);
}

void THttpTrayRequester::abortAll() {
    // Set first and not reset: later ends drop their handlers, and new requests are ignored.
    closing_ = true;
    for (auto& [thread, done] : running_) static_cast<TAsyncHttpWrapper*>(thread)->stopAndFree(false, 0);
}

}  // namespace mosaro
