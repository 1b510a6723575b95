#pragma once
// The HTTP server's log calls go through this one seam, so the server does
// not depend on which process log a program runs.
#include <functional>
#include <string>

namespace mosaro {

enum class ServerLogLevel { Finest = 1, Finer = 2, Fine = 3, Status = 4, Warning = 5, Severe = 6 };

using ServerLogSink = std::function<void(ServerLogLevel, const std::string&)>;

// Set once at start, before the server is activated; unset: lines go to the
// process log when there is one.
void setServerLogSink(ServerLogSink sink);
void serverLog(ServerLogLevel level, const std::string& text);
// An exception as one line: its class name and message.
void serverLogException(ServerLogLevel level, const std::exception& e);

}  // namespace mosaro
