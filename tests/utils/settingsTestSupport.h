#pragma once
// Shared by the settings tests: a key file of their own and a capture of
// the settings layer's log lines.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "settingsLog.h"
#include "tempFolder.h"

namespace mosaro::testing {

inline constexpr const char* kTestSettingsKey = "0123456789abcdefghijkl";

// Points MOSARO_SETTINGS_KEY_FILE at a key file in a fresh temporary folder
// for the life of the object.
class TestKeyFile {
public:
    explicit TestKeyFile(const std::string& contents = std::string(kTestSettingsKey) + "\n") {
        path_ = folder_.write("settings.key", contents);
        ::chmod(path_.c_str(), 0600);
        ::setenv("MOSARO_SETTINGS_KEY_FILE", path_.c_str(), 1);
    }
    ~TestKeyFile() { ::unsetenv("MOSARO_SETTINGS_KEY_FILE"); }
    const std::string& path() const { return path_; }

private:
    TempFolder folder_;
    std::string path_;
};

class CapturedSettingsLog {
public:
    CapturedSettingsLog() {
        previous_ = setSettingsLogSink([this](TSettingsLogLevel level, const std::string& line) {
            (level == TSettingsLogLevel::fine ? fine : warnings).push_back(line);
        });
    }
    ~CapturedSettingsLog() { setSettingsLogSink(previous_); }
    std::vector<std::string> fine;
    std::vector<std::string> warnings;

private:
    TSettingsLogSink previous_;
};

}  // namespace mosaro::testing
