#pragma once
// A program folder with a stand-in sync tool, a settings folder and a
// content root of their own, the process log's lines, and the main-thread
// call queue served by the test's thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>

#include "logHandler.h"
#include "managedThread.h"
#include "recentLogLines.h"
#include "settingsTestSupport.h"
#include "threadSynchronizer.h"
#include "vrxSettings.h"

namespace mosaro::testing {

// Records its arguments, then acts as the first word of its profile says:
// "sleep" (with a child that sleeps too), "flood" (1 MB of output), "fail".
inline constexpr const char* kFakeTool = R"(#!/bin/sh
name="$1"; data="${2#/REVERERDATA:}"
printf '%s\n' "$@" > "${data}calls-$name.txt"
ls -l /proc/$$/fd/ > "${data}fds-$name.txt"
mode=$(head -n 1 "${data}$name.ini")
case "$mode" in
  sleep) sleep 30 & echo $! > "${data}child-$name.pid"; echo $$ > "${data}tool-$name.pid"; wait ;;
  flood) head -c 1048576 /dev/zero ;;
  fail) exit 3 ;;
esac
)";

class CountingListener : public IThreadNotifiable {
public:
    void threadFinished(TBaseManagedThread*, const TThreadResult&) override { ++notices; }
    int notices = 0;
};

class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static TLogHandler* log = hasLog() ? &getLog() : new TLogHandler();
        (void)log;
        std::filesystem::create_directories(programDir());
        std::filesystem::create_directories(dataDir());
        std::filesystem::create_directories(root_.file("vrx"));
        root_.write("program/fake-tool.sh", kFakeTool);
        ::chmod(root_.file("program/fake-tool.sh").c_str(), 0755);
        ::setenv("MOSARO_APPDATA", (root_.dir() + "appdata/").c_str(), 1);
        threadSynchronizer().registerMainThread();
    }
    void TearDown() override {
        threadSynchronizer().unregisterMainThread();
        TVRXSettings::freeInstance();
        ::unsetenv("MOSARO_APPDATA");
    }

    std::string programDir() const { return root_.dir() + "program/"; }
    std::string dataDir() const { return root_.dir() + "appdata/Ardentis Mosaro/"; }
    std::string vrxRoot() const { return root_.file("vrx") + "/"; }

    void writeSettings(const std::string& files, const std::string& vrxRoot) {
        root_.write("appdata/Ardentis Mosaro/Mosaro4.ini",
                    "[Paths]\nVRXRoot=" + vrxRoot + "\n[Sync]\nFiles=" + files +
                        "\nCommand=fake-tool.sh %file% /REVERERDATA:\"%folder%\" %quiet% %debug%\n");
        TVRXSettings::freeInstance();
    }
    void writeProfile(const std::string& name, const std::string& mode) {
        root_.write("appdata/Ardentis Mosaro/" + name + ".ini", mode + "\n");
    }
    std::string dataFile(const std::string& name) const { return root_.read("appdata/Ardentis Mosaro/" + name); }
    bool dataFileExists(const std::string& name) const { return std::filesystem::exists(dataDir() + name); }

    // Serves the call queue until the condition holds; false after 10 s.
    static bool pumpUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000; ++i) {
            while (!threadSynchronizer().processQueue()) {
            }
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Running or sleeping; a zombie has ended.
    static bool processAlive(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::size_t paren = text.rfind(')');
        return pid > 0 && paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
    }
    // A signalled process outside our own reach ends soon after; false when it is still there after 10 s.
    static bool ends(pid_t pid) {
        for (int i = 0; i < 1000 && processAlive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !processAlive(pid);
    }
    pid_t pidFrom(const std::string& name) const {
        std::string text = dataFile(name);
        return text.empty() ? 0 : static_cast<pid_t>(std::stoi(text));
    }

    // The messages logged so far, oldest first, without levels.
    static std::vector<std::string> logMessages() {
        std::vector<std::string> lines = recentLogLines();
        for (std::string& line : lines)
            if (std::size_t colon = line.find(":  "); colon != std::string::npos) line.erase(0, colon + 3);
        return lines;
    }
    static bool logged(const std::string& message) {
        for (const std::string& m : logMessages())
            if (m == message) return true;
        return false;
    }

    TempFolder root_;
    TestKeyFile key_;
};

}  // namespace mosaro::testing
