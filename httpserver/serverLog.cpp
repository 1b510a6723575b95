#include "serverLog.h"

#include "exceptions.h"

namespace mosaro {

namespace {
ServerLogSink& sinkSlot() {
    static ServerLogSink sink;
    return sink;
}
}  // namespace

void setServerLogSink(ServerLogSink sink) { sinkSlot() = std::move(sink); }

void serverLog(ServerLogLevel level, const std::string& text) {
    if (sinkSlot()) sinkSlot()(level, text);
}

void serverLogException(ServerLogLevel level, const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        serverLog(level, std::string(own->className()) + ": " + own->message());
    else
        serverLog(level, e.what());
}

}  // namespace mosaro
