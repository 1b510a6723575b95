#pragma once
// Shared helpers of the content-library tests: pinned zone and date format,
// settings with every dialect on, fixture folders and bounded waits.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../utils/tempFolder.h"
#include "logHandler.h"
#include "tocDialects.h"
#include "vodPackage.h"

namespace mosaro::testing {

// Dates are formatted in the C locale's default formats and local times
// are London's; both are read once per process, so pin them before any test.
inline const bool kContentEnvironmentPinned = [] {
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "Europe/London", 1);
    tzset();
    return true;
}();

// The process log the units write to; lines are queued, never written.
inline TLogHandler& contentTestLog() {
    static TLogHandler* log = hasLog() ? &getLog() : new TLogHandler();
    return *log;
}

inline std::string fixtureContentFolder() { return std::string(MOSARO_TEST_DIR) + "/fixtures/content/"; }

inline std::shared_ptr<TContentSettings> allDialectsSettings(
    const std::string& contentFolder = fixtureContentFolder()) {
    contentTestLog();
    auto s = std::make_shared<TContentSettings>();
    s->contentFolder = contentFolder;
    s->skipToc3 = false;
    s->skipBackwardsCompatibleTocs = false;
    s->siteName = "Site & Co";
    return s;
}

inline std::unique_ptr<TVodPackage> packageFromText(const std::string& key, const std::string& text,
                                                    TContentSettingsPtr settings) {
    return readPackageText(key, text, std::move(settings));
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls until the condition holds or the limit passes; the result of the last look.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program's exit status, with the text written to a temporary file first.
inline int runWithFile(const std::string& command, const std::string& text, const std::string& suffix) {
    TempFolder dir;
    const std::string file = dir.write("doc" + suffix, text);
    const std::string line = command + " '" + file + "' >/dev/null 2>&1";
    return std::system(line.c_str());
}

inline const char* minimalPackageXml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"1\" length=\"10\"><lastmodified "
           "timestamp=\"1356000000000\"/></video>";
}

}  // namespace mosaro::testing
