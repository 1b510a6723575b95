/*
 * Passes each logger's text and ident to one process-wide sink, which starts as the system log and
 * can be swapped at run time under a mutex.
 */
#include "eventLog.h"

#include <mutex>

#include "logHandler.h"

namespace mosaro {

namespace {

class SyslogSink : public IEventSink {
public:
    void write(const std::string& ident, const std::string& text) override { writeSystemLogError(ident, text); }
};

std::mutex sinkMutex;
std::shared_ptr<IEventSink>& currentSink() {
    static std::shared_ptr<IEventSink>* sink = new std::shared_ptr<IEventSink>(std::make_shared<SyslogSink>());
    return *sink;
}

}  // namespace

TEventLogger::TEventLogger(std::string ident) : ident_(std::move(ident)) {}

void TEventLogger::logMessage(const std::string& text) {
    std::shared_ptr<IEventSink> sink;
    {
        // Only the pointer is copied under the lock; the copy keeps the sink alive through a slow
        // write, even if it is replaced meanwhile.
        std::lock_guard lock(sinkMutex);
        sink = currentSink();
    }
    sink->write(ident_, text);
}

void setEventSink(std::shared_ptr<IEventSink> sink) {
    std::lock_guard lock(sinkMutex);
    currentSink() = sink ? std::move(sink) : std::make_shared<SyslogSink>();
}

}  // namespace mosaro
