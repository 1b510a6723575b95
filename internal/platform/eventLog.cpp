#include "eventLog.h"

#include <syslog.h>
#include <unistd.h>

#include <mutex>

namespace mosaro {

namespace {

class SyslogSink : public IEventSink {
public:
    void write(const std::string& ident, const std::string& text) override {
        std::lock_guard lock(mutex_);
        if (ident != openIdent_) {
            // openlog keeps the pointer: the text lives in this object for good.
            openIdent_ = ident;
            ::openlog(openIdent_.c_str(), LOG_PID, LOG_DAEMON);
        }
        ::syslog(LOG_ERR, "%s", text.c_str());
        std::string copy = ident + ": " + text + "\n";
        (void)!::write(STDERR_FILENO, copy.data(), copy.size());
    }

private:
    std::mutex mutex_;
    std::string openIdent_;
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
