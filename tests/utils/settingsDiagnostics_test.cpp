// What an administrator is told about a settings file: every finding names
// the file and the line, and a file read again repeats none of them.
#include <gtest/gtest.h>

#include "settingTypes.h"
#include "settingsBase.h"
#include "settingsSection.h"
#include "settingsTestSupport.h"

namespace mosaro {
namespace {

using testing::CapturedSettingsLog;
using testing::TempFolder;

// Declares one plain and one repeated section, so that sections and keys outside these can be
// recognised as unknown. Port accepts 1 to 65535 and defaults to 2510; Weight has no validator, so
// only text that is not a number can be refused.
class DeclaredSettings : public TBaseSettings {
public:
    DeclaredSettings() : TBaseSettings(std::string()) {
        auto general = std::make_unique<TSettingsSection>("Server Options");
        general->addSetting(std::make_unique<TIntegerSetting>(
            "Port", false, rqOptionalWithDefault, [](std::int32_t v) { return v > 0 && v < 65536; }, 2510, true, ""));
        addSection(std::move(general));
        auto remote = std::make_unique<TMultiSection>("RemoteServers");
        remote->addSetting(
            std::make_unique<TIntegerSetting>("Weight", false, rqOptionalWithDefault, nullptr, 1, true, ""));
        addSection(std::move(remote));
    }
};

TEST(SettingsDiagnostics, EachFindingNamesFileAndLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;  // "%f" stands for the file's path
    } cases[] = {
        {"a line that does not parse", "[Server Options]\nPort=80\nnonsense\n",
         "Ini line nonsense in %f would not parse. (line 3)"},
        {"an unclosed section header", "; top\n[Server Options\nPort=80\n",
         "Ini line [Server Options in %f would not parse. (line 2: a section header without its closing \"]\")"},
        {"an unknown section", "[Server Options]\n[Sever Options]\nPort=80\n",
         "Unknown section [Sever Options] in %f, line 2: its keys are kept but not used"},
        {"an unknown key", "[Server Options]\n\nPrt=80\n",
         "Unknown key Prt in section [Server Options] of %f, line 3: the value is kept in the file but not used"},
        {"an unknown key in a repeated section's copy", "[RemoteServers1]\nWeight=2\nWieght=3\n",
         "Unknown key Wieght in section [RemoteServers1] of %f, line 3: the value is kept in the file but not used"},
        {"a value that is no number", "[Server Options]\nPort=eighty\n",
         "Ini setting Server Options|Port is malformed ('eighty' is not a valid integer value). Pretending it was "
         "never set. (%f, line 2)"},
        {"a value its validator refuses", "[Server Options]\n#c\nPort=70000\n",
         "Ini setting Server Options|Port failed validation. Pretending it was never set. (%f, line 3)"},
        {"a key set twice is reported where it was last set", "[Server Options]\nPort=1\nPort=0\n",
         "Ini setting Server Options|Port failed validation. Pretending it was never set. (%f, line 3)"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.write("Mosaro4.ini", c.text);
        std::string expected = c.expected;
        // Only the first "%f" is replaced, and each expected text must contain one, because
        // replace throws when the search finds nothing.
        expected.replace(expected.find("%f"), 2, path);
        CapturedSettingsLog log;
        DeclaredSettings settings;
        settings.setFilePath(path);
        settings.load();
        EXPECT_EQ(log.warnings, std::vector<std::string>{expected}) << c.name;

        // Read again (as the helper does on every announce): nothing new to say.
        DeclaredSettings again;
        again.setFilePath(path);
        again.load();
        // The second object is new while the log is the same, so what has been reported must be
        // remembered outside the settings object.
        EXPECT_EQ(log.warnings.size(), 1u) << c.name;
    }
}

TEST(SettingsDiagnostics, AMandatoryKeyLostToAnUnclosedHeaderNamesThatHeader) {
    TempFolder folder;
    const std::string path = folder.write("Mosaro4.ini", "; top\n[Server Options\nPort=80\n");
    TSettingsAccessor ini;
    ini.readFile(path);
    TIntegerSetting port("Port", false, rqMandatory, nullptr, 0, true, "");
    try {
        port.readFrom("Server Options", ini);
        ADD_FAILURE() << "a missing mandatory key was read";
    } catch (const IniSettingMissingException& e) {
        EXPECT_EQ(std::string(e.what()), "Mandatory ini setting Server Options|Port is missing (line 2 of " + path +
                                             " opens a section without its closing \"]\")");
    }
}

// Section and key names match regardless of case, so PORT and weight cause no warning and Later is
// the only one reported. Saving changes the value of PORT but keeps the file's own spelling, the
// order of the keys and the unknown entry.
TEST(SettingsDiagnostics, DeclaredNamesMatchInAnyCaseAndUnknownKeysStayInTheFile) {
    TempFolder folder;
    const std::string path =
        folder.write("Mosaro4.ini", "[server options]\nPORT=81\nLater=yes\n[RemoteServers1]\nweight=4\n");
    CapturedSettingsLog log;
    DeclaredSettings settings;
    settings.setFilePath(path);
    settings.load();
    // ASSERT ends the test here on a wrong count, since the next line would otherwise index an
    // empty vector.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("Unknown key Later"), std::string::npos) << log.warnings[0];
    // The new value must lie in the validator's range, and true marks it as changed so that save
    // writes it.
    static_cast<TIntegerSetting&>(settings.section("Server Options").getSetting("Port")).setValue(82, true);
    settings.save();
    EXPECT_EQ(folder.read("Mosaro4.ini"),
              "[server options]\r\nPORT=82\r\nLater=yes\r\n[RemoteServers1]\r\nweight=4\r\n");
}

}  // namespace
}  // namespace mosaro
