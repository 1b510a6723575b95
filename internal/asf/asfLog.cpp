#include "asfLog.h"

#include <mutex>
#include <utility>

namespace mosaro {

namespace {

std::mutex sinkLock;
AsfWarningSink& currentSink() {
    static AsfWarningSink sink;
    return sink;
}

void defaultSink(const std::string& text) {
    // The process log takes over here once it exists.
    (void)text;
}

}  // namespace

void asfWarning(const std::string& text) {
    AsfWarningSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sink = currentSink();
    }
    if (sink)
        sink(text);
    else
        defaultSink(text);
}

AsfWarningSink setAsfWarningSink(AsfWarningSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock);
    return std::exchange(currentSink(), std::move(sink));
}

}  // namespace mosaro
