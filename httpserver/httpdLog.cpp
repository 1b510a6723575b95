/*
 * Formats a request as one access log line and passes it to the base handler. logRequest stamps
 * the current time and queues the finished text, so the formatting is done by its caller;
 * writeLine runs later, where lines are written, and thins out the disk check.
 */
#include "httpdLog.h"

#include "escaping.h"

namespace mosaro {

namespace {

std::string logText(const std::string& s) {
    std::size_t a = s.find_first_not_of(' ');
    // Empty or all-blank text becomes a dash; other text keeps its leading blanks.
    if (a == std::string::npos) return "-";
    return escapeBytes(s, "\\x", [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; });
}

std::string logNumber(std::int64_t n) { return n == 0 ? std::string("-") : std::to_string(n); }

}  // namespace

std::string accessLogLine(const std::string& address, int port, const std::string& user, UtcUnixSecs when,
                          const std::string& requestLine, int status, std::int64_t bytes, const std::string& referer,
                          const std::string& userAgent) {
    return jqFormat("%s:%d - %s %s \"%s\" %s %s \"%s\" \"%s\"", logText(address), port, logText(user), httpDate(when),
                    logText(requestLine), logNumber(status), logNumber(bytes), logText(referer), logText(userAgent));
}

void THttpdLog::writeLine(const std::string& text, bool checkDisk) {
    if (checkDisk) {
        std::int64_t now = tickCount64();
        // The initial -1 forces a check on the first line. After a check at 5000, a line at 5400
        // skips it and one at 6000 checks again.
        checkDisk = lastDiskCheckMs_ < 0 || now - lastDiskCheckMs_ >= 1000;
        if (checkDisk) lastDiskCheckMs_ = now;
    }
    TBaseLogHandler::writeLine(text, checkDisk);
}

void THttpdLog::logRequest(const std::string& address, int port, const std::string& user,
                           const std::string& requestLine, int status, std::int64_t bytes, const std::string& referer,
                           const std::string& userAgent) {
    queueLine(accessLogLine(address, port, user, toSeconds(nowUtcUnixMillis()), requestLine, status, bytes, referer,
                            userAgent));
}

}  // namespace mosaro
