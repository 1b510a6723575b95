#pragma once
// A web server on 127.0.0.1 (port 0) holding the servers under test, a
// fresh temporary folder, and raw requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "../httpserver/rawClient.h"
#include "serverLog.h"
#include "webserver.h"

namespace mosaro::test {

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("mosaro-pub-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setServerLogSink([this](ServerLogLevel, const std::string& line) {
            std::lock_guard g(logLock);
            logLines.push_back(line);
        });
        web = std::make_unique<TWebserver>();
        web->stopSleepMs = 0;
        web->setPort(0);
        web->addBinding("127.0.0.1");
    }
    void start() {
        web->setActive(true);
        port = web->core().boundPort();
    }
    void TearDown() override {
        web.reset();
        setServerLogSink({});
        std::filesystem::remove_all(dir);
    }
    void writeFile(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    RawResponse get(const std::string& path, const std::string& headers = "") {
        RawClient c(port);
        c.send("GET " + path + " HTTP/1.1\r\nHost: h:2510\r\nConnection: close\r\n" + headers + "\r\n");
        return c.read(false);
    }
    bool logged(const std::string& part) {
        std::lock_guard g(logLock);
        for (auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::filesystem::path dir;
    std::unique_ptr<TWebserver> web;
    int port = 0;
    std::mutex logLock;
    std::vector<std::string> logLines;
};

}  // namespace mosaro::test
