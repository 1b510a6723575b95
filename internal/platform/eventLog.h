#pragma once
// The event log of a service: syslog (LOG_DAEMON, the service name as ident)
// with a copy on stderr, because syslog drops entries silently where no log
// daemon listens. The journal (systemd) or <name>.out (pid-file controller)
// keeps the stderr copy.
#include <memory>
#include <string>

namespace mosaro {

class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual void write(const std::string& ident, const std::string& text) = 0;
};

class TEventLogger {
public:
    explicit TEventLogger(std::string ident);
    const std::string& ident() const { return ident_; }
    void setIdent(std::string ident) { ident_ = std::move(ident); }
    // An error entry.
    void logMessage(const std::string& text);

private:
    std::string ident_;
};

// Replaces the sink of every event logger; nullptr restores syslog + stderr.
void setEventSink(std::shared_ptr<IEventSink> sink);

}  // namespace mosaro
