#pragma once
// One poller per live link: fetches the link's "/livestatus.xml" every half
// second, conditionally, and keeps the answer in the slide cache for the
// live-slide proxy. It ends when its link leaves the maker's set of live
// links or when it is stopped; a stop also aborts a fetch under way.
#include <functional>
#include <memory>
#include <string>

#include "httpWrapper.h"
#include "managedThread.h"

namespace mosaro {

class TSlideEngine;

inline constexpr int kLiveStatusPollMs = 500;
inline constexpr int kLiveStatusTimeoutMs = 15000;

class TLiveStatusGetter : public TManagedThread {
public:
    // keepPolling: asked after every poll; false ends the thread.
    TLiveStatusGetter(std::string linkUrl, std::shared_ptr<TSlideEngine> engine,
                      std::function<bool(const std::string&)> keepPolling, int pollMs = kLiveStatusPollMs);
    const char* className() const noexcept override { return "TLiveStatusGetter"; }
    void wakeUp() override;

    const std::string& linkUrl() const { return linkUrl_; }

protected:
    void execute() override;

private:
    void pollOnce(LocalUnixSecs& known);

    std::string linkUrl_;
    std::shared_ptr<TSlideEngine> engine_;
    std::function<bool(const std::string&)> keepPolling_;
    int pollMs_;
    THttpWrapper client_;
};

}  // namespace mosaro
