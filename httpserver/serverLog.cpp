/*
 * Passes each log line to the sink held in a shared, locked slot, or to the process log when no
 * sink is set, and drops it when there is neither.
 */
#include "serverLog.h"

#include <memory>
#include <mutex>

#include "exceptions.h"
#include "logHandler.h"

namespace mosaro {

namespace {

// Request threads log while a program (or a test) may set the sink.
std::mutex& sinkLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const ServerLogSink>& sinkSlot() {
    static std::shared_ptr<const ServerLogSink> sink;
    return sink;
}

// The copied pointer keeps the sink alive and lets it run outside the lock, so it may be replaced
// meanwhile or log again itself.
std::shared_ptr<const ServerLogSink> currentSink() {
    std::lock_guard g(sinkLock());
    return sinkSlot();
}

// Converts by number, so the two enums must keep the same values.
TLogLevel processLevel(ServerLogLevel level) { return static_cast<TLogLevel>(static_cast<int>(level)); }

}  // namespace

void setServerLogSink(ServerLogSink sink) {
    // An empty function is stored as null, which brings the process log back.
    auto next = sink ? std::make_shared<const ServerLogSink>(std::move(sink)) : nullptr;
    std::lock_guard g(sinkLock());
    sinkSlot() = std::move(next);
}

void serverLog(ServerLogLevel level, const std::string& text) {
    if (auto sink = currentSink())
        (*sink)(level, text);
    else if (hasLog())
        getLog().log(text, processLevel(level));
}

void serverLogException(ServerLogLevel level, const std::exception& e) {
    if (!currentSink() && hasLog()) {
        getLog().logException(e, "", processLevel(level));
        return;
    }
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        serverLog(level, std::string(own->className()) + ": " + own->what());
    else
        serverLog(level, e.what());
}

}  // namespace mosaro
