/*
 * Passes log lines to one replaceable process-wide sink, or to stderr when none is set; fine lines
 * are then dropped.
 */
#include "settingsLog.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace mosaro {

namespace {

std::mutex& sinkLock() {
    // Created on first use, so logging also works during static initialisation.
    static std::mutex lock;
    return lock;
}

TSettingsLogSink& currentSink() {
    static TSettingsLogSink sink;
    return sink;
}

}  // namespace

TSettingsLogSink setSettingsLogSink(TSettingsLogSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    TSettingsLogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

void settingsLog(TSettingsLogLevel level, const std::string& line) {
    TSettingsLogSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        // The sink is copied under the lock and called outside it, so it may log or replace the
        // hook itself.
        sink = currentSink();
    }
    if (sink) {
        sink(level, line);
    } else if (level != TSettingsLogLevel::fine) {
        std::fprintf(stderr, "%s: %s\n", level == TSettingsLogLevel::severe ? "SEVERE" : "WARNING", line.c_str());
    }
}

void settingsWarningOnce(const std::string& line) {
    static std::mutex lock;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The whole text is the key, so the same finding on another line number is reported again.
        if (!reported.insert(line).second) return;
    }
    settingsWarning(line);
}

}  // namespace mosaro
