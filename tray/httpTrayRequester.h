#pragma once
// The tray's requests over HTTP: each on a TAsyncHttpWrapper with a client of
// its own (no proxy, no login, no bandwidth limit). Used on the thread that
// serves the call queue, which is where the ends are reported.
#include <map>

#include "asyncHttpWrapper.h"
#include "trayRequester.h"

namespace mosaro {

class THttpTrayRequester : public ITrayRequester, public IThreadNotifiable {
public:
    static constexpr int kConnectTimeoutMs = 15000;

    explicit THttpTrayRequester(int readTimeoutMs) : readTimeoutMs_(readTimeoutMs) {}
    // Aborts what still runs and waits for the ends, serving the call queue.
    ~THttpTrayRequester();

    void get(const std::string& url, TTrayReplyHandler done) override;
    void getIfModified(const std::string& url, LocalUnixSecs time, TTrayReplyHandler done) override;
    void threadFinished(TBaseManagedThread* thread, const TThreadResult& result) override;

    // Aborts the running requests; their handlers are not called any more.
    void abortAll();
    bool idle() const { return running_.empty(); }

private:
    std::unique_ptr<THttpWrapper> newClient() const;

    int readTimeoutMs_;
    bool closing_ = false;
    std::map<TBaseManagedThread*, TTrayReplyHandler> running_;
};

}  // namespace mosaro
