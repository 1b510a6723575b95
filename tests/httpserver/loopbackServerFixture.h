#pragma once
// A web server on 127.0.0.1 (port 0) whose server log lines are kept for the
// test; the fixtures of the server and service tests build on it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serverLog.h"
#include "webserver.h"

namespace mosaro::test {

class LoopbackServerTest : public ::testing::Test {
protected:
    // The server, not yet active, with the log sink in place.
    void createServer() {
        setServerLogSink([this](ServerLogLevel, const std::string& line) {
            std::lock_guard g(logLock);
            logLines.push_back(line);
        });
        web = std::make_unique<TWebserver>();
        web->stopSleepMs = 0;
        web->setPort(0);
        web->addBinding("127.0.0.1");
    }
    void startServer() {
        web->setActive(true);
        port = web->core().boundPort();
    }
    void destroyServer() {
        web.reset();
        setServerLogSink({});
    }
    bool logged(const std::string& part) {
        std::lock_guard g(logLock);
        for (auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<TWebserver> web;
    int port = 0;
    std::mutex logLock;  // guards logLines: the server's threads log into it
    std::vector<std::string> logLines;
};

}  // namespace mosaro::test
