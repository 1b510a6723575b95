/*
 * Passes warnings to an installed sink, or else to the process log if there is one; a mutex guards
 * the shared sink.
 */
#include "asfLog.h"

#include <mutex>
#include <utility>

#include "logHandler.h"

namespace mosaro {

namespace {

std::mutex sinkLock;
AsfWarningSink& currentSink() {
    static AsfWarningSink sink;
    return sink;
}

void defaultSink(const std::string& text) {
    if (hasLog()) getLog().warning(text);
}

}  // namespace

void asfWarning(const std::string& text) {
    // Copied under the lock but called outside it, so a sink may warn or swap sinks without
    // deadlock.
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
