/*
 * Gives publishing tests a temporary folder and a server that is created but not yet listening. A
 * derived fixture or test adds its servers to it, calls start, and then sends requests over fresh
 * connections.
 */
#pragma once
// A web server on 127.0.0.1 (port 0) holding the servers under test, a
// fresh temporary folder, and raw requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <mutex>

#include "../httpserver/loopbackServerFixture.h"
#include "../httpserver/rawClient.h"
#include "serverLog.h"
#include "webserver.h"

namespace mosaro::test {

class PublishTest : public LoopbackServerTest {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps tests apart; leftovers
        // under the same name are removed first.
        dir =
            std::filesystem::temp_directory_path() / ("mosaro-pub-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        createServer();
    }
    // Kept out of SetUp so that servers and password guards can be added before the first request.
    void start() { startServer(); }
    void TearDown() override {
        // The server goes first, so that it no longer uses files in the folder being deleted.
        destroyServer();
        std::filesystem::remove_all(dir);
    }
    void writeFile(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Each path below dir with its bytes.
    void writeFiles(std::initializer_list<std::pair<const char*, std::string>> files) {
        for (const auto& [path, bytes] : files) writeFile(dir / path, bytes);
    }
    // Extra headers must each end in a line break of their own, because the blank line that ends
    // the request is added right after them.
    RawResponse get(const std::string& path, const std::string& headers = "") {
        RawClient c(port);
        c.send("GET " + path + " HTTP/1.1\r\nHost: h:2510\r\nConnection: close\r\n" + headers + "\r\n");
        return c.read(false);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::filesystem::path dir;
};

}  // namespace mosaro::test
