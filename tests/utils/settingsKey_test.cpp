/*
 * Checks how the settings key is found and when it is refused. The environment variable names the
 * file, with a fixed path under /etc as the fallback; content and permissions must both pass
 * before a key is returned. On failure the result is empty and the problem text gives the reason.
 */
#include "settingsKey.h"

#include <gtest/gtest.h>

#include "settingsTestSupport.h"

namespace mosaro {
namespace {

using testing::TestKeyFile;

// A key is exactly 22 characters, optionally followed by a single LF or CR LF. The case with a
// blank also has 22, so it is refused for the blank and not for its length.
TEST(SettingsKey, ReadsTheKeyFileNamedByTheEnvironment) {
    struct Case {
        const char* name;
        std::string contents;
        bool valid;
    } cases[] = {
        {"line end", "0123456789abcdefghijkl\n", true},         {"CR LF", "0123456789abcdefghijkl\r\n", true},
        {"no line end", "0123456789abcdefghijkl", true},        {"21 characters", "0123456789abcdefghijk\n", false},
        {"23 characters", "0123456789abcdefghijklm\n", false},  {"a blank inside", "0123456789 bcdefghijkl\n", false},
        {"two line ends", "0123456789abcdefghijkl\n\n", false}, {"empty", "", false},
    };
    for (const auto& c : cases) {
        TestKeyFile file(c.contents);
        EXPECT_EQ(settingsKeyFilePath(), file.path());
        std::string problem;
        auto key = settingsKey(&problem);
        EXPECT_EQ(key.has_value(), c.valid) << c.name;
        if (key)
            EXPECT_EQ(*key, testing::kTestSettingsKey);
        else
            EXPECT_EQ(problem.find("0123456789"), std::string::npos) << "a problem never shows the key";
    }
}

// The group may read but not write, and others may do neither: 0640 passes, while 0660, 0604 and
// 0602 fail.
TEST(SettingsKey, RefusesAKeyFileOthersCanReadOrAnyoneButItsOwnerCanWrite) {
    struct Case {
        mode_t mode;
        bool valid;
    } cases[] = {
        {0600, true}, {0640, true}, {0400, true}, {0644, false}, {0604, false}, {0660, false}, {0602, false},
    };
    for (const auto& c : cases) {
        TestKeyFile file;
        ::chmod(file.path().c_str(), c.mode);
        std::string problem;
        EXPECT_EQ(settingsKey(&problem).has_value(), c.valid) << std::oct << c.mode;
        if (!c.valid) {
            EXPECT_NE(problem.find("chmod 0640"), std::string::npos) << problem;
        }
    }
}

TEST(SettingsKey, MissingFileGivesNoKeyAndNamesThePath) {
    testing::TempFolder folder;
    const std::string path = folder.file("absent.key");
    ::setenv("MOSARO_SETTINGS_KEY_FILE", path.c_str(), 1);
    std::string problem;
    // EXPECT carries on after a failure, so the variable is still cleared below and does not leak
    // into other tests.
    EXPECT_FALSE(settingsKey(&problem).has_value());
    EXPECT_NE(problem.find(path), std::string::npos);
    ::unsetenv("MOSARO_SETTINGS_KEY_FILE");
    EXPECT_EQ(settingsKeyFilePath(), "/etc/mosaro4/settings.key");
}

}  // namespace
}  // namespace mosaro
