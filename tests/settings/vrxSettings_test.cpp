/*
 * Checks how TVRXSettings finds, reads, validates, changes and saves its ini file, working on real
 * files in folders supplied by a SettingsPlaces object. A typical test writes a file, constructs
 * the settings from places.locations(), and then looks at getters, captured warnings or the file
 * read back from disk. The file has to exist before construction, because the constructor does the
 * searching, loading and validating. Two tests go through the getSettings() singleton instead and
 * steer it with the MOSARO_APPDATA environment variable, which they remove again at the end.
 */
#include "vrxSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "jqEncryption.h"
#include "localNetworkAddress.h"
#include "settingsFixture.h"

namespace mosaro {
namespace {

using testing::CapturedSettingsLog;
using testing::kMinimalSettings;
using testing::SettingsPlaces;
using testing::TestKeyFile;

TEST(VRXSettings, DiscoveryOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> program;  // files beside the program
        std::vector<std::string> data;     // files in the data folder
        const char* chosen;                // "bin/..." or "data/..."
    } cases[] = {
        {"beside the program wins", {"Mosaro4.ini"}, {"Mosaro4.jqconfig"}, "bin/Mosaro4.ini"},
        {"jqconfig before ini", {"Mosaro4.ini", "Mosaro4.jqconfig"}, {}, "bin/Mosaro4.jqconfig"},
        {"data folder", {}, {"Mosaro4.ini"}, "data/Mosaro4.ini"},
        {"data folder jqconfig", {}, {"Mosaro4.jqconfig", "Mosaro4.ini"}, "data/Mosaro4.jqconfig"},
    };
    TestKeyFile key;
    for (const auto& c : cases) {
        // Each row gets its own folders, so a file written for one row cannot be found by the
        // next.
        SettingsPlaces places;
        for (const auto& f : c.program) places.write(places.programFile(f), kMinimalSettings);
        for (const auto& f : c.data) places.write(places.dataFile(f), kMinimalSettings);
        TVRXSettings settings(places.locations());
        const std::string chosen = c.chosen;
        // The prefix of chosen picks the folder and is then cut off: "bin/Mosaro4.ini" drops 4
        // characters and "data/Mosaro4.ini" drops 5, both leaving "Mosaro4.ini".
        const std::string expected =
            chosen.rfind("bin/", 0) == 0 ? places.programFile(chosen.substr(4)) : places.dataFile(chosen.substr(5));
        EXPECT_EQ(settings.getConfigFileName(), expected) << c.name;
        // The directory is expected with its closing slash, hence the + 1 after the position of
        // the last one.
        EXPECT_EQ(settings.getConfigDir(), expected.substr(0, expected.rfind('/') + 1)) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(places.dataDir())) << c.name;
        EXPECT_EQ(settings.getVRXRoot(), "/srv/mosaro/");
    }
}

TEST(VRXSettings, NoFileAnywhere) {
    TestKeyFile key;
    SettingsPlaces places;
    try {
        TVRXSettings settings(places.locations());
        // FAIL() returns from the test, so a constructor that does not throw is reported here and
        // the check below is skipped.
        FAIL();
    } catch (const SettingsFileMissingException& e) {
        EXPECT_STREQ(e.what(), kSettingsMissingMessage);
    }
    // The data folder must exist even though the search ended in an exception.
    EXPECT_TRUE(std::filesystem::is_directory(places.dataDir()));
}

// getSettings() takes no locations, so the environment variable points it at a data folder in
// which no settings file was written.
TEST(VRXSettingsDeathTest, ProcessEndsWithTheMessageWhenNoFileIsFound) {
    SettingsPlaces places;
    ::setenv("MOSARO_APPDATA", places.locations().commonAppData.c_str(), 1);
    // The block runs in a child process, so the reporter it installs and the exit with code 1 do
    // not touch the other tests. The message is matched against the child's stderr, which is why
    // the reporter prints there.
    EXPECT_EXIT(
        {
            TVRXSettings::setFatalStartupReporter(
                [](const std::string& m) { std::fprintf(stderr, "FATAL %s\n", m.c_str()); });
            getSettings();
        },
        ::testing::ExitedWithCode(1), "FATAL This program is not installed correctly");
    ::unsetenv("MOSARO_APPDATA");
}

// A failed first load must not leave a half-built singleton behind. The first getSettings() throws
// because Paths|VRXRoot is absent; once the same file has been completed, the second call has to
// load it from scratch in the same process.
TEST(VRXSettings, MissingMandatoryRootLeavesNoInstanceAndTheNextCallRetries) {
    TestKeyFile key;
    SettingsPlaces places;
    ::setenv("MOSARO_APPDATA", places.locations().commonAppData.c_str(), 1);
    const std::string file = places.write(places.dataFile("Mosaro4.ini"), "[General]\nAppTitle=x\n");
    try {
        getSettings();
        FAIL();
    } catch (const IniSettingMissingException& e) {
        EXPECT_STREQ(e.what(), "Mandatory ini setting Paths|VRXRoot is missing");
    }
    EXPECT_FALSE(TVRXSettings::hasInstance());
    places.write(file, kMinimalSettings);
    EXPECT_EQ(getSettings().getAppTitle(), "Mosaro");
    // The singleton outlives this test unless it is freed, and a later getSettings() would then
    // return these values instead of loading again.
    TVRXSettings::freeInstance();
    EXPECT_FALSE(TVRXSettings::hasInstance());
    ::unsetenv("MOSARO_APPDATA");
}

TEST(VRXSettings, EveryGetterAnswersWithADefaultFile) {
    TestKeyFile key;
    SettingsPlaces places;
    places.write(places.programFile("Mosaro4.ini"), kMinimalSettings);
    TVRXSettings s(places.locations());
// The .def file lists the accessors, and these two macros turn each entry into one
// EXPECT_NO_THROW, so an accessor added to the list is covered here without further work.
// MOSARO_GETSET drops the setter and forwards to MOSARO_GET; both must be defined before the
// include.
#define MOSARO_GET(Kind, getter, section, key) EXPECT_NO_THROW(s.getter()) << #getter;
#define MOSARO_GETSET(Kind, getter, setter, section, key) MOSARO_GET(Kind, getter, section, key)
#include "vrxSettingsAccessors.def"
#undef MOSARO_GET
#undef MOSARO_GETSET
    EXPECT_EQ(s.getSyncDestSubfolder(), "content/TV Recordings/");
    // The %...% placeholders come back as they are; the getter does not expand them.
    EXPECT_EQ(s.getPodcastLinkString(), "http://%server%:%port%/%realdocumentpath%Downloads/");
    EXPECT_EQ(s.getProxyType(), 0);
    EXPECT_EQ(s.getUploadSecurity(), 1);
    EXPECT_TRUE(s.getBindAddress().empty());
    EXPECT_EQ(s.getUploadDestination(), "") << "an empty folder stays empty";
}

// The password is stored encrypted, so the dump has to mask a value that the settings object can
// read in plain text.
TEST(VRXSettings, DumpListsEverySectionInDeclarationOrderWithPasswordsMasked) {
    TestKeyFile key;
    SettingsPlaces places;
    places.write(places.programFile("Mosaro4.ini"),
                 std::string(kMinimalSettings) +
                     "[Admin]\nPassword=" + TJQEncryption::encryptText("hidden", testing::kTestSettingsKey) +
                     "\n[RemoteServers1]\nName=one\n");
    TVRXSettings s(places.locations());
    // Shows that the password was really decrypted. Without this, the search for "hidden" below
    // would also pass if decryption had failed.
    EXPECT_EQ(s.getAdminPassword(), "hidden");
    // The whole dump is compared, so adding, renaming or moving a setting that it lists also means
    // updating dump.txt.
    const std::string expected = SettingsPlaces::read(std::string(MOSARO_TEST_DIR) + "/fixtures/dump.txt");
    EXPECT_EQ(s.dump(), expected);
    EXPECT_EQ(s.dump().find("hidden"), std::string::npos);
}

// The rows sit on both sides of each limit where that is useful: port 1023 is refused and 1024
// accepted, 65534 accepted and 65535 refused, and a throttle of 800 refused but 801 accepted. Days
// takes 21 units but not 22. The row of 11 emoji shows that UTF-16 units are counted, since a
// count of code points would give 11 and let it pass.
TEST(VRXSettings, ValidatorsRefuseOutOfBoundValuesAndTheDefaultApplies) {
    struct Case {
        const char* line;  // section and key=value
        bool valid;
    } cases[] = {
        {"[Client Options]\nDays=montuewedthufrisatsun", true},
        {"[Client Options]\nDays=montuewedthufrisatsunx", false},
        {"[Client Options]\nDays=\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         false},  // 11 characters, 22 UTF-16 units
        {"[JQcontrol]\nPort=1023", false},
        {"[JQcontrol]\nPort=1024", true},
        {"[JQcontrol]\nPort=65534", true},
        {"[JQcontrol]\nPort=65535", false},
        {"[ProxyAuth]\nProxyMethod=get", false},
        {"[ProxyAuth]\nProxyMethod=POST", true},
        {"[Client Options]\nThrottleBitsPerSec=800", false},
        {"[Client Options]\nThrottleBitsPerSec=801", true},
        {"[Options]\nRescanSleepTimeMs=6000000", false},
        {"[Filestore]\nAddress=ab", false},
    };
    TestKeyFile key;
    for (const auto& c : cases) {
        // The log must be capturing before the settings are constructed, because the warnings are
        // raised while the file is loaded.
        CapturedSettingsLog log;
        SettingsPlaces places;
        places.write(places.programFile("Mosaro4.ini"), std::string(kMinimalSettings) + c.line + "\n");
        TVRXSettings s(places.locations());
        // A refused value gives exactly two warnings, first for the constraint and then for the
        // fallback; an accepted one gives none.
        EXPECT_EQ(log.warnings.size(), c.valid ? 0u : 2u) << c.line;
        // EXPECT_EQ does not stop the test, so the size is checked again before the warnings are
        // indexed.
        if (!c.valid && log.warnings.size() == 2u) {
            EXPECT_NE(log.warnings[0].find("failed to match its constraint."), std::string::npos);
            EXPECT_NE(log.warnings[1].find("failed validation. Pretending it was never set."), std::string::npos);
        }
    }
    // The same key twice, with the refused value last. The setting must end at its default of 21
    // characters and not at the earlier "x".
    CapturedSettingsLog log;
    SettingsPlaces places;
    places.write(places.programFile("Mosaro4.ini"), std::string(kMinimalSettings) +
                                                        "[Client Options]\nDays=x\n"
                                                        "Days=montuewedthufrisatsunx\n");
    TVRXSettings s(places.locations());
    EXPECT_EQ(log.warnings.front(), "Client_Options_Days failed to match its constraint.");
    EXPECT_EQ(s.getClientOptionsDays(), "montuewedthufrisatsun");
}

// Follows changed values through validation, the change listener and the file. A refused value
// must leave the old one in place and tell no listener; an accepted one is reported under its
// section and key, with blanks turned into underscores.
TEST(VRXSettings, SettersValidateNotifyAndSaveOnlyPersistedKeys) {
    TestKeyFile key;
    SettingsPlaces places;
    const std::string file = places.write(places.programFile("Mosaro4.ini"), kMinimalSettings);
    TVRXSettings s(places.locations());
    std::vector<std::string> changes;
    s.addChangeListener(false, [&](const std::string& name, TSetting&) { changes.push_back(name); });
    try {
        s.setServerOptionsPort(0);
        FAIL();
    } catch (const SettingValidationException& e) {
        EXPECT_STREQ(e.what(), "Port failed to validate");
    }
    EXPECT_EQ(s.getServerOptionsPort(), 2510);
    s.setThrottleBitsPerSec(96000);
    s.setServerOptionsPort(2610);
    // An empty string is a valid value here and counts as a change, so it appears in the list
    // below.
    s.setVideoLinkString("");
    s.setProxyPassword("pr\xC3\xB6xy");
    // The snowman U+2603 is refused as a password, while the U+00F6 in the proxy password above is
    // accepted.
    EXPECT_THROW(s.setAdminPassword("\xE2\x98\x83"), SettingValidationException);
    // The order is that of the setter calls. The refused port 0 and the refused admin password are
    // both absent.
    EXPECT_EQ(changes, (std::vector<std::string>{"Client_Options_ThrottleBitsPerSec", "Server_Options_Port",
                                                 "Paths_VideoLinkString", "Proxy_ProxyPassword"}));
    // The cast is not checked at run time and relies on CacheSize being an integer setting. Its
    // value is changed so that its absence from the saved file cannot be put down to an untouched
    // key.
    auto& cacheSize = static_cast<TIntegerSetting&>(s.section("LiveSlideProxy").getSetting("CacheSize"));
    cacheSize.setValue(300, true);
    s.save();
    const std::string saved = SettingsPlaces::read(file);
    EXPECT_NE(saved.find("ThrottleBitsPerSec=96000\r\n"), std::string::npos);
    // Lines end in CRLF, and empty values are written as a bare "key=" in their place within the
    // section.
    EXPECT_NE(saved.find("[Server Options]\r\nBindAddress=\r\nPort=2610\r\nRequireGroups=\r\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("CacheSize"), std::string::npos) << "a key that does not persist is never written";
    EXPECT_NE(saved.find("ProxyPassword=JQEnc"), std::string::npos);
    EXPECT_EQ(saved.find("pr\xC3\xB6xy"), std::string::npos);
    // A second object reads the saved file, which proves that the encrypted password and the new
    // port survive the round trip through the disk.
    TVRXSettings again(places.locations());
    EXPECT_EQ(again.getProxyPassword(), "pr\xC3\xB6xy");
    EXPECT_EQ(again.getServerOptionsPort(), 2610);
}

// Saving must edit the user's file and not regenerate it. One setting is changed, and the result
// is compared as a whole with a fixture, so a lost comment, a respelled key or a moved section
// would show up.
TEST(VRXSettings, HandWrittenFileKeepsCommentsSpellingAndOrderOnSave) {
    TestKeyFile key;
    SettingsPlaces places;
    const std::string file =
        places.write(places.programFile("Mosaro4.ini"),
                     SettingsPlaces::read(std::string(MOSARO_TEST_DIR) + "/fixtures/handwritten.ini"));
    TVRXSettings s(places.locations());
    EXPECT_EQ(s.getServerOptionsPort(), 2600) << "mixed-case names match";
    EXPECT_EQ(s.getVRXRoot(), "/srv/media library/") << "a Windows-style separator is read as /";
    s.setServerOptionsName("Library");
    s.save();
    EXPECT_EQ(SettingsPlaces::read(file),
              SettingsPlaces::read(std::string(MOSARO_TEST_DIR) + "/fixtures/handwritten.saved.ini"));
}

// A stored password that cannot be decrypted must not look like an empty one, because that would
// read as "no password set". The first round has a key file that does not fit the value, the
// second a path with no key file.
TEST(VRXSettings, PasswordThatDoesNotDecryptLocksInsteadOfOpening) {
    const std::string foreign = TJQEncryption::encryptText("admin", "lkjihgfedcba9876543210");
    for (bool withKeyFile : {true, false}) {
        std::unique_ptr<TestKeyFile> key;
        if (withKeyFile)
            key = std::make_unique<TestKeyFile>();
        else
            ::setenv("MOSARO_SETTINGS_KEY_FILE", "/nonexistent/settings.key", 1);
        CapturedSettingsLog log;
        SettingsPlaces places;
        const std::string file = places.write(places.programFile("Mosaro4.ini"),
                                              std::string(kMinimalSettings) + "[Admin]\nPassword=" + foreign + "\n");
        TVRXSettings s(places.locations());
        EXPECT_TRUE(s.isUndecryptable("Admin", "Password"));
        EXPECT_THROW(s.getAdminPassword(), IniSettingUndecryptableException);
        EXPECT_FALSE(log.warnings.empty());
        // Changing an unrelated setting and saving rewrites the file, which must carry the
        // unreadable value over unchanged so that the right key can still open it later.
        s.setServerOptionsName("x");
        s.save();
        EXPECT_NE(SettingsPlaces::read(file).find(foreign), std::string::npos) << "the stored value is kept";
        if (!withKeyFile) {
            EXPECT_FALSE(s.hasSettingsKey());
            EXPECT_THROW(s.setAdminPassword("new"), SettingValidationException)
                << "a password cannot be stored without the key";
            // Clearing needs no encryption, so it works without a key and also ends the locked
            // state: the getter now answers instead of throwing.
            s.setAdminPassword("");
            EXPECT_EQ(s.getAdminPassword(), "");
        }
        ::unsetenv("MOSARO_SETTINGS_KEY_FILE");
    }
}

// The domain is put before the user name with a backslash only once it is set. The added section
// names no proxy port, and the description shows 8080.
TEST(VRXSettings, ProxyUserNameAndDescription) {
    TestKeyFile key;
    SettingsPlaces places;
    places.write(places.programFile("Mosaro4.ini"),
                 std::string(kMinimalSettings) + "[Proxy]\nProxyServer=proxy.local\nProxyUsername=ann\n");
    TVRXSettings s(places.locations());
    EXPECT_EQ(s.proxyUserName(), "ann");
    EXPECT_EQ(s.describeProxy("http://x/"), "proxy.local:8080");
    s.setProxyDomain("CORP");
    EXPECT_EQ(s.proxyUserName(), "CORP\\ann");
    // The lookup is replaced for the whole process, so the answer does not depend on the machine's
    // network. It uses an address reserved for documentation.
    setLocalAddressLookup([] { return std::string("192.0.2.7"); });
    EXPECT_EQ(s.getServerAddress(), "192.0.2.7");
    // Removes the replacement, or later tests would still see the fixed address.
    setLocalAddressLookup(nullptr);
}

// A reload must start again from the defaults. If it only laid the file over the current values,
// Enable would stay false after its line was removed.
TEST(VRXSettings, ReloadForgetsKeysTheFileNoLongerHolds) {
    TestKeyFile key;
    SettingsPlaces places;
    const std::string file =
        places.write(places.programFile("Mosaro4.ini"), std::string(kMinimalSettings) + "[JQcontrol]\nEnable=false\n");
    TVRXSettings s(places.locations());
    EXPECT_FALSE(s.getJQcontrolEnable());
    places.write(file, kMinimalSettings);
    s.reload();
    EXPECT_TRUE(s.getJQcontrolEnable());
}

}  // namespace
}  // namespace mosaro
