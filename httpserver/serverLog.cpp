#include "serverLog.h"

#include "exceptions.h"
#include "logHandler.h"

namespace mosaro {

namespace {

ServerLogSink& sinkSlot() {
    static ServerLogSink sink;
    return sink;
}

TLogLevel processLevel(ServerLogLevel level) { return static_cast<TLogLevel>(static_cast<int>(level)); }

}  // namespace

void setServerLogSink(ServerLogSink sink) { sinkSlot() = std::move(sink); }

void serverLog(ServerLogLevel level, const std::string& text) {
    if (sinkSlot())
        sinkSlot()(level, text);
    else if (hasLog())
        getLog().log(text, processLevel(level));
}

void serverLogException(ServerLogLevel level, const std::exception& e) {
    if (!sinkSlot() && hasLog()) {
        getLog().logException(e, "", processLevel(level));
        return;
    }
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        serverLog(level, std::string(own->className()) + ": " + own->message());
    else
        serverLog(level, e.what());
}

}  // namespace mosaro
