#pragma once
// One GET, or one conditional GET, of an THttpWrapper on a thread of its own.
// The owner hears of the end on the main thread (threadFinished) and reads
// the body from the result's message, the updated time from time(). Waking
// the thread, as a stop does, aborts the request.
#include <memory>
#include <string>

#include "httpWrapper.h"
#include "managedThread.h"
#include "timeUtils.h"

namespace mosaro {

class TAsyncHttpWrapper : public TAutoFreeThread {
public:
    TAsyncHttpWrapper(std::unique_ptr<THttpWrapper> wrapper, std::string url, bool conditional, LocalUnixSecs time,
                      IThreadNotifiable* owner);
    const char* className() const noexcept override { return "TAsyncHttpWrapper"; }
    void wakeUp() override;

    // Valid in threadFinished: the Last-Modified (or Date) of the reply to a
    // conditional GET, unchanged when it failed.
    LocalUnixSecs time() const { return time_; }
    const std::string& url() const { return url_; }
    bool conditional() const { return conditional_; }

protected:
    void execute() override;

private:
    std::unique_ptr<THttpWrapper> wrapper_;
    LocalUnixSecs time_;
    bool conditional_;
    std::string url_;
};

// Start the thread with the client, which it owns from now on.
TAsyncHttpWrapper* getAsync(std::unique_ptr<THttpWrapper> client, const std::string& url, IThreadNotifiable* owner);
TAsyncHttpWrapper* getIfModifiedAsync(std::unique_ptr<THttpWrapper> client, const std::string& url, LocalUnixSecs time,
                                      IThreadNotifiable* owner);

}  // namespace mosaro
