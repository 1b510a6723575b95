#pragma once
// The access log: one line per request, written by the log writer thread.
#include <cstdint>
#include <string>

#include "logHandler.h"
#include "timeUtils.h"

namespace mosaro {

// "%s:%d - %s %s \"%s\" %s %s \"%s\" \"%s\"": address, port, user, HTTP date,
// request line, status, bytes, referer, agent. Blank texts and zero numbers
// are "-"; quotes, backslashes and control bytes in outside text become
// \xHH so a line can always be split and never drives a terminal.
std::string accessLogLine(const std::string& address, int port, const std::string& user, UtcUnixSecs when,
                          const std::string& requestLine, int status, std::int64_t bytes, const std::string& referer,
                          const std::string& userAgent);

class THttpdLog : public TBaseLogHandler {
public:
    const char* className() const noexcept override { return "THttpdLog"; }
    void logRequest(const std::string& address, int port, const std::string& user, const std::string& requestLine,
                    int status, std::int64_t bytes, const std::string& referer, const std::string& userAgent);

protected:
    // The free-space check runs at most once a second, not on every line:
    // at a high request rate it would cost more than the writing.
    void writeLine(const std::string& text, bool checkDisk) override;

private:
    std::int64_t lastDiskCheckMs_ = -1;  // used only where lines are written, one at a time
};

}  // namespace mosaro
