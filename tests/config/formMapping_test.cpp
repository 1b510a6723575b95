/*
 * Checks the way settings travel to the window's fields and back to the file. Small converters
 * turn stored values into field texts; loadFormValues and storeFormValues apply such rules to the
 * whole form, and the advanced grid does the same for rows of text. Both store paths check every
 * value before they write the first, so a refusal leaves the settings untouched. Nothing reaches
 * the disk until save, which saveConfiguration runs among its other steps.
 */
#include "formMapping.h"

#include <gtest/gtest.h>

#include "../settings/settingsFixture.h"
#include "advancedGrid.h"
#include "configSave.h"
#include "configTestSupport.h"

namespace mosaro {
namespace {

using testing::SettingsPlaces;

TEST(FormMappingTest, DaysTimesPollAndFoldersConvertBothWays) {
    // Index 0 is Sunday, so mon and wed set entries 1 and 3. Reading accepts names in any case and
    // without separators; writing gives lower case names run together, in week order from Sunday.
    EXPECT_EQ(daysChecked("mon,wed"), (std::array<bool, 7>{false, true, false, true, false, false, false}));
    EXPECT_EQ(daysChecked("MonTueWedThuFriSatSun"), (std::array<bool, 7>{true, true, true, true, true, true, true}));
    EXPECT_EQ(daysText({true, false, false, true, false, false, true}), "sunwedsat");
    EXPECT_EQ(daysText({}), "");

    struct TimeCase {
        std::int32_t hhmm;
        const char* field;
    } times[] = {{705, "07:05"}, {0, "00:00"}, {2359, "23:59"}, {5, "00:05"}};
    // The number holds hours times 100 plus minutes: 705 is 07:05 and 5 is 00:05. The fallback of
    // -1 is no valid time, so a failed parse could not pass for a match.
    for (const TimeCase& c : times) {
        EXPECT_EQ(timeFieldText(c.hhmm), c.field);
        EXPECT_EQ(timeFieldValue(c.field, -1), c.hhmm);
    }
    // An unfilled mask or a part with a missing digit gives the caller's fallback, so "7:5" is not
    // read as 07:05.
    EXPECT_EQ(timeFieldValue("__:__", kStartTimeFallback), 1);
    EXPECT_EQ(timeFieldValue("7:5", kEndTimeFallback), 2359);
    EXPECT_EQ(timeFieldValue("", kEndTimeFallback), 2359);

    struct PollCase {
        std::int32_t seconds;
        bool enabled;
        std::int32_t minutes;
        std::int32_t saved;
    } polls[] = {{30, false, 1, 0}, {300, true, 5, 300}, {0, false, 1, 0}, {119, true, 1, 60}};
    // Only whole minutes survive. 119 seconds shows as 1 minute and saves as 60. 30 seconds counts
    // as disabled, shows the minimum of 1 and saves as 0.
    for (const PollCase& c : polls) {
        TPollFields f = pollFields(c.seconds);
        EXPECT_EQ(f.enabled, c.enabled) << c.seconds;
        EXPECT_EQ(f.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(pollSeconds(f), c.saved) << c.seconds;
    }

    // An empty setting stands for the upload folder under the root. The field shows the full path,
    // and storing that path, with or without a trailing slash, makes the setting empty again, so
    // it keeps following the root.
    EXPECT_EQ(uploadFolderField("", "/srv/m/"), "/srv/m/upload");
    EXPECT_EQ(uploadFolderSetting("/srv/m/upload", "/srv/m/"), "");
    EXPECT_EQ(uploadFolderSetting("/srv/m/upload/", "/srv/m/"), "");
    EXPECT_EQ(uploadFolderSetting("/srv/other/", "/srv/m/"), "/srv/other/");
    // The combo has fewer choices than the setting has values: 2 maps to index 1 and back, while 1
    // shows as index 0, which stores 0.
    EXPECT_EQ(proxyComboIndex(2), 1);
    EXPECT_EQ(proxyComboIndex(1), 0);
    EXPECT_EQ(proxyTypeOf(1), 2);
    EXPECT_EQ(proxyTypeOf(0), 0);
}

TEST(AdvancedGridTest, CellTextRules) {
    struct BoolCase {
        const char* text;
        bool value;
    } bools[] = {{"true", true},   {" YES ", true}, {"1", true},   {"-3", true}, {"0", false},
                 {"false", false}, {"no", false},   {"on", false}, {"", false}};
    // Surrounding spaces and case are ignored. True, yes and nonzero numbers count as true; other
    // words, "on" among them, are false.
    for (const BoolCase& c : bools) EXPECT_EQ(gridBoolean(c.text), c.value) << c.text;
    // The whole trimmed text must be a number within range. "4x" and 99999999999, which does not
    // fit in 32 bits, both give the default of 7.
    EXPECT_EQ(gridInteger("42", 7), 42);
    EXPECT_EQ(gridInteger(" -5 ", 7), -5);
    EXPECT_EQ(gridInteger("4x", 7), 7);
    EXPECT_EQ(gridInteger("99999999999", 7), 7);
    EXPECT_EQ(gridInteger("", 7), 7);
}

// Works on a copy of the handwritten fixture, so saving never alters the original.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = places.write(places.dataFile("Mosaro4.ini"),
                            SettingsPlaces::read(std::string(MOSARO_TEST_DIR) + "/fixtures/handwritten.ini"));
        settings = std::make_unique<TVRXSettings>(places.locations());
    }
    std::string fixture(const std::string& name) {
        return SettingsPlaces::read(std::string(MOSARO_TEST_DIR) + "/fixtures/" + name);
    }
    testing::TestKeyFile key;
    SettingsPlaces places;
    std::string path;
    std::unique_ptr<TVRXSettings> settings;
};

TEST_F(SettingsFileTest, FormEditsChangeTheFileExactlyWhereTheyShould) {
    TFormValues v = loadFormValues(*settings);
    EXPECT_EQ(v.name, "Main library");
    EXPECT_EQ(v.startTime, "07:05");
    EXPECT_FALSE(v.poll.enabled);
    EXPECT_EQ(v.poll.minutes, 1);
    EXPECT_EQ(v.proxyCombo, 1);
    EXPECT_EQ(v.uploadFolder, "/srv/mosaro/upload");

    v.serverPort = 2600;  // General
    v.announceRemote = false;
    // Differs from the shown folder only by the slash, so it must still be stored as the empty
    // default.
    v.uploadFolder = "/srv/mosaro/upload/";  // Browser Upload: still the default
    v.securityIndex = 0;
    v.days[0] = true;  // Remote Content: sun
    // Left half typed on purpose: storing must cope with an unfinished time instead of refusing
    // the form.
    v.stopTime = "2_:__";
    // Ten minutes are stored as 600 seconds.
    v.poll = {true, 10};
    v.proxyCombo = 0;                 // Network
    v.v4FlashLinkString = "/flash/";  // Video Engine
    storeFormValues(*settings, v);
    settings->save();
    // The whole text is compared, so lines that no edit touched must come through the save
    // unchanged.
    EXPECT_EQ(SettingsPlaces::read(path), fixture("handwritten.form-saved.ini"));
}

TEST_F(SettingsFileTest, PasswordsGoEncryptedAndOneThatDoesNotDecryptIsKept) {
    // This value carries the marker of an encrypted password but cannot be decrypted. The form
    // then shows an empty field and sets the locked flag.
    places.write(path, "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n[Proxy]\r\nProxyPassword=JQEncNOTDECRYPTABLE\r\n");
    settings->reload();
    TFormValues v = loadFormValues(*settings);
    EXPECT_TRUE(v.proxyPasswordLocked);
    EXPECT_EQ(v.proxyPassword, "");
    v.filestorePassword = "s3cret";
    // The proxy field is still empty here. Without the locked flag, storing it would wipe the
    // password in the file.
    storeFormValues(*settings, v);
    settings->save();
    const std::string text = SettingsPlaces::read(path);
    EXPECT_NE(text.find("ProxyPassword=JQEncNOTDECRYPTABLE"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    settings->reload();
    // Read again after a reload, so the value comes from the encrypted text on disk and not from
    // memory.
    EXPECT_EQ(loadFormValues(*settings).filestorePassword, "s3cret");
}

// All problems are collected at once, each with the name of its control. The new name is valid by
// itself, yet it must not be stored next to refused fields.
TEST_F(SettingsFileTest, ARefusedFieldIsNamedAndNothingIsStored) {
    TFormValues v = loadFormValues(*settings);
    v.name = "Renamed";
    v.serverPort = 70000;
    v.v4MMSLinkString = "/a/";
    std::vector<TFieldProblem> problems = validateFormValues(*settings, v);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].control, "edServerPort");
    EXPECT_EQ(problems[1].control, "edVideoLinkString");
    EXPECT_THROW(storeFormValues(*settings, v), SettingValidationException);
    EXPECT_EQ(settings->getServerOptionsName(), "Main library");
}

TEST_F(SettingsFileTest, TheGridShowsEverySettingAndStoresItsRules) {
    std::vector<TGridRow> rows = fillAdvancedGrid(*settings);
    // Searches the current rows on every call. The references it returns die when rows is filled
    // again, so no caller keeps one.
    auto row = [&](const std::string& section, const std::string& name) -> TGridRow& {
        for (TGridRow& r : rows)
            if (r.sectionName == section && r.setting == name) return r;
        throw std::runtime_error("no row " + name);
    };
    // Only the first row of a section shows the caption in section; later rows such as Port leave
    // it empty. Lookups therefore use sectionName, which each row carries.
    EXPECT_EQ(rows.front().section, rows.front().sectionName);
    EXPECT_EQ(row("Server Options", "Port").value, "2510");
    EXPECT_EQ(row("Proxy", "ProxyType").value, "2");
    EXPECT_EQ(row("Server Options", "ScrambleXML").value, "false");
    EXPECT_EQ(row("Server Options", "Port").section, "");
    EXPECT_TRUE(isLogLevelRow(row("Log", "LogLevel")));

    settings->setProxyPassword("secret");
    // The grid is a snapshot, so a password set afterwards appears only when it is filled again.
    rows = fillAdvancedGrid(*settings);
    EXPECT_EQ(row("Proxy", "ProxyPassword").value, kMaskedPassword);
    // Text that is no number does not fail the store; the setting takes its default.
    editGridCell(row("Server Options", "Port"), "letters");
    editGridCell(row("Server Options", "ScrambleXML"), " Yes");
    // The bar separates list entries, so this one cell becomes two addresses.
    editGridCell(row("Server Options", "BindAddress"), "127.0.0.1|::1");
    storeAdvancedGrid(*settings, rows);
    EXPECT_EQ(settings->getServerOptionsPort(), 2510);  // the default
    EXPECT_TRUE(settings->getScrambleXML());
    EXPECT_EQ(settings->getBindAddress(), (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(settings->getProxyPassword(), "secret");  // the mask was not stored

    // The bad link and the valid name go in together, to show that the name is not stored before
    // the link is refused.
    editGridCell(row("Paths", "V4MMSLinkString"), "/a/");
    editGridCell(row("Server Options", "Name"), "Not stored");
    EXPECT_THROW(storeAdvancedGrid(*settings, rows), SettingValidationException);
    EXPECT_EQ(settings->getServerOptionsName(), "Main library");
}

TEST_F(SettingsFileTest, SaveRunsItsStepsInOrderAndOffersTheRestart) {
    testing::ScriptedPrompter prompter;
    prompter.answers = {true};
    std::vector<std::string> order;
    // Each step only logs its name, so the list shows the exact order. The yes queued above is
    // what lets the restart run; the log step comes after it.
    TSaveSteps steps{[&] { order.push_back("store"); },         [&](TVRXSettings&) { order.push_back("rebuild"); },
                     [&] { order.push_back("settings.json"); }, [&] { order.push_back("sites"); },
                     [&] { order.push_back("restart"); },       [&] { order.push_back("log"); }};
    EXPECT_TRUE(saveConfiguration(*settings, prompter, steps));
    EXPECT_EQ(order, (std::vector<std::string>{"store", "rebuild", "settings.json", "sites", "restart", "log"}));
    EXPECT_EQ(prompter.shown, (std::vector<std::string>{"ask: Your settings were saved. Restart the Mosaro service?"}));
}

TEST_F(SettingsFileTest, AFailedWriteKeepsTheOldFileAndIsNeverCalledSaved) {
    const std::string before = SettingsPlaces::read(path);
    settings->setServerOptionsPort(2700);
    std::filesystem::remove(path);
    // A folder at the target path makes the write fail for any user, which removing permissions
    // would not do for root.
    std::filesystem::create_directory(path);  // the target is a folder now
    testing::ScriptedPrompter prompter;
    bool restarted = false;
    TSaveSteps steps;
    steps.restartServices = [&] { restarted = true; };
    EXPECT_FALSE(saveConfiguration(*settings, prompter, steps));
    ASSERT_EQ(prompter.shown.size(), 1u);
    // Only the start is compared, because the reason that follows depends on the system.
    EXPECT_EQ(prompter.shown[0].rfind("error: Your settings could not be saved.\r\n\r\n", 0), 0u) << prompter.shown[0];
    EXPECT_FALSE(restarted);
    // Puts the old file back for the second case. The changed port is still in memory, so a save
    // that went ahead despite the refused store would alter the file.
    std::filesystem::remove(path);
    places.write(path, before);
    TSaveSteps refused;
    refused.storeActiveTab = [] { throw SettingValidationException("Port refused"); };
    EXPECT_FALSE(saveConfiguration(*settings, prompter, refused));
    EXPECT_EQ(SettingsPlaces::read(path), before);
}

}  // namespace
}  // namespace mosaro
