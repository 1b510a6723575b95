/*
 * Exercises the typed settings from single values up to a whole settings object. Ini text is
 * parsed into an accessor, readFrom moves a value from there into a setting through conversion and
 * validation, and writeTo puts it back. Repeated sections apply the same steps to numbered copies
 * made from one template, and the settings object adds loading, saving, reloading and change
 * listeners. The requirement level given to a setting decides whether a bad value raises an
 * exception or only logs a warning, which CapturedSettingsLog collects for comparison.
 */
#include <gtest/gtest.h>

#include "jqEncryption.h"
#include "settingsBase.h"
#include "settingsTestSupport.h"

namespace mosaro {
namespace {

using testing::CapturedSettingsLog;
using testing::kTestSettingsKey;
using testing::TempFolder;

// Gives the accessor the test key, so values encrypted with that key can be decrypted while those
// made with another key cannot.
TSettingsAccessor iniOf(const std::string& text) {
    TSettingsAccessor ini{std::string(kTestSettingsKey)};
    ini.parseText(text);
    return ini;
}

// Serves as a validator with an exclusive limit: 99 passes and 100 is refused.
bool below100(const std::int32_t& v) { return v < 100; }

// Turns the outcome of a read into text that can be compared: "Class: message" for an
// IniException, empty when nothing was raised. The section is fixed to "S", so the text must use
// [S]. Exceptions of other types pass through and fail the test.
std::string readError(TSetting& setting, const std::string& text) {
    TSettingsAccessor ini = iniOf(text);
    try {
        setting.readFrom("S", ini);
    } catch (const IniException& e) {
        return std::string(e.className()) + ": " + e.what();
    }
    return "";
}

// Covers three kinds of failure (missing, malformed, refused) at both strictness levels. Mandatory
// settings raise and log nothing. Optional ones log one warning for a bad value but stay silent
// when the key is simply absent.
TEST(TypedSettings, RequirementLevelsDecideWhatAFailedReadDoes) {
    struct Case {
        const char* name;
        TRequirement requirement;
        const char* file;
        const char* error;    // raised by readFrom
        const char* warning;  // logged instead
    } cases[] = {
        {"optional missing", rqOptionalWithDefault, "[S]\n", "", nullptr},
        {"mandatory missing", rqMandatory, "[S]\n",
         "IniSettingMissingException: Mandatory ini setting S|Count is missing", nullptr},
        {"optional malformed", rqOptionalWithDefault, "[S]\nCount=abc\n", "",
         "Ini setting S|Count is malformed ('abc' is not a valid integer value). Pretending it was never set. (line "
         "2)"},
        {"mandatory malformed", rqMandatory, "[S]\nCount=abc\n",
         "IniSettingMalformedException: Mandatory ini setting S|Count is malformed: 'abc' is not a valid integer value",
         nullptr},
        {"optional refused", rqOptional, "[S]\nCount=100\n", "",
         "Ini setting S|Count failed validation. Pretending it was never set. (line 2)"},
        {"mandatory refused", rqMandatory, "[S]\nCount=100\n",
         "SettingValidationException: Mandatory ini setting S|Count failed validation", nullptr},
    };
    for (const auto& c : cases) {
        CapturedSettingsLog log;
        // The default 7 satisfies below100, so a refusal can come only from the file's 100.
        TIntegerSetting setting("Count", false, c.requirement, below100, 7, true, "");
        EXPECT_EQ(readError(setting, c.file), c.error) << c.name;
        // A null warning stands for an empty log, so unexpected extra messages fail the case as
        // well.
        EXPECT_EQ(log.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{}) << c.name;
        // A refused or malformed value leaves the setting unset, just as if the key were absent.
        EXPECT_FALSE(setting.isSet()) << c.name;
    }
}

TEST(TypedSettings, ValueOfUnsetSettings) {
    TIntegerSetting withDefault("A", false, rqOptionalWithDefault, nullptr, 5, true, "");
    // The 5 passed here has no effect: rqOptional means the setting has no default, so both value
    // and defaultValue throw while it is unset.
    TIntegerSetting without("B", false, rqOptional, nullptr, 5, true, "");
    EXPECT_EQ(withDefault.value(), 5);
    EXPECT_EQ(withDefault.asText(), "5");
    try {
        without.value();
        FAIL();
    } catch (const IniSettingMissingException& e) {
        EXPECT_STREQ(e.what(), "B is not set and has no default.");
    }
    try {
        without.defaultValue();
        FAIL();
    } catch (const IniSettingMissingException& e) {
        EXPECT_STREQ(e.what(), "B has no default");
    }
}

// Follows one setting through a refused, an equal, an unmarked and a marked assignment, so each
// step depends on the value left by the one before it.
TEST(TypedSettings, SetValueValidatesAndMarksRealChangesOnly) {
    TIntegerSetting s("Port", false, rqOptionalWithDefault, below100, 7, true, "");
    try {
        s.setValue(100, true);
        FAIL();
    } catch (const SettingValidationException& e) {
        EXPECT_STREQ(e.what(), "Port failed to validate");
    }
    // A refused assignment changes nothing, not even the set flag.
    EXPECT_FALSE(s.isSet());
    // Assigning the default 7 marks the setting as set, but not dirty because the effective value
    // stays the same.
    s.setValue(7, true);
    EXPECT_TRUE(s.isSet());
    EXPECT_FALSE(s.isDirty()) << "same as before";
    // The second argument decides whether a change counts as dirty: 7 to 8 with false does not, 8
    // to 9 with true does.
    s.setValue(8, false);
    EXPECT_FALSE(s.isDirty());
    s.setValue(9, true);
    EXPECT_TRUE(s.isDirty());
}

// A value may be a name in its exact case or a decimal index into the list. With three names the
// valid indexes are 0 to 2, so "3" is refused, and the trailing blank in "ptNone " does no harm.
TEST(TypedSettings, EnumerationsMatchNameExactlyOrIndex) {
    struct Case {
        const char* text;
        int index;  // -1: refused
    } cases[] = {{"ptBrowser", 1}, {"1", 1}, {"2", 2}, {"PTBROWSER", -1}, {"3", -1}, {"ptNone ", 0}};
    for (const auto& c : cases) {
        CapturedSettingsLog log;
        TEnumSetting s("ProxyType", false, {"ptNone", "ptBrowser", "ptCustom"}, rqOptionalWithDefault, nullptr,
                       "ptNone", true, "");
        TSettingsAccessor ini = iniOf(std::string("[Proxy]\nProxyType=") + c.text + "\n");
        s.readFrom("Proxy", ini);
        // Refused text falls back to the default ptNone, whose index 0 is also what "ptNone "
        // yields. Only isSet tells the two apart.
        EXPECT_EQ(s.isSet(), c.index >= 0) << c.text;
        EXPECT_EQ(s.value(), c.index >= 0 ? c.index : 0) << c.text;
        if (c.index < 0) {
            EXPECT_EQ(log.warnings.size(), 1u);
        }
    }
    // This list has just two names, so index 2 is already out of range in the last check below.
    TEnumSetting s("ProxyType", false, {"ptNone", "ptBrowser"}, rqMandatory, nullptr, "ptNone", true, "");
    EXPECT_EQ(readError(s, "[S]\nProxyType=ptbrowser\n"),
              "SettingValidationException: Mandatory ini setting S|ProxyType failed validation");
    s.setValue(1, true);
    EXPECT_EQ(s.asText(), "ptBrowser");
    EXPECT_THROW(s.setValue(2, true), SettingValidationException);
}

TEST(TypedSettings, TextKindsAndBooleans) {
    TSettingsAccessor ini = iniOf("[S]\nDir=\\srv\\root\nSub=content\\TV Recordings\nUrl=host:81\nFlag=on\n");
    TWideStringSetting dir("Dir", false, rqMandatory, nullptr, "", tkDirectory, true, "");
    TWideStringSetting sub("Sub", false, rqOptionalWithDefault, nullptr, "", tkSubfolder, true, "");
    TWideStringSetting url("Url", false, rqOptionalWithDefault, nullptr, "", tkUrl, true, "");
    TBooleanSetting flag("Flag", false, rqOptionalWithDefault, false, true, "");
    for (TSetting* s : std::initializer_list<TSetting*>{&dir, &sub, &url, &flag}) s->readFrom("S", ini);
    EXPECT_EQ(dir.value(), "/srv/root/");
    EXPECT_EQ(sub.value(), "content/TV Recordings/");
    EXPECT_EQ(url.value(), "http://host:81/");
    EXPECT_TRUE(flag.value());
    EXPECT_EQ(flag.asText(), "true");
    // A line break is refused because an ini value has to fit on one line.
    EXPECT_THROW(dir.setValue("a\nb", true), SettingValidationException);
}

// Unlike the other kinds, a list counts as set from construction, even with rqOptional and no
// entries. Its key is therefore written with an empty value instead of being left out.
TEST(TypedSettings, StringListsStartSetAndEmptyListsAreWritten) {
    CapturedSettingsLog log;
    TTStrListSetting list("BindAddress", false, rqOptional, nullptr, {}, true, "");
    EXPECT_TRUE(list.isSet());
    TSettingsAccessor out;
    list.writeTo(out, "Server Options", false);
    EXPECT_EQ(out.toText(), "[Server Options]\r\nBindAddress=\r\n");

    // Refuses a list with a blank entry. "a.ini||b.ini" splits at the bars into "a.ini", "" and
    // "b.ini", and the middle one fails.
    auto noEmpty = [](const std::vector<std::string>& v) {
        for (const auto& s : v)
            if (s.empty()) return false;
        return true;
    };
    TTStrListSetting checked("Files", false, rqOptional, noEmpty, {}, false, "");
    TSettingsAccessor ini = iniOf("[Sync]\nFiles=a.ini||b.ini\n");
    checked.readFrom("Sync", ini);
    // One bad entry empties the whole list; the good entries are not kept.
    EXPECT_TRUE(checked.value().empty());
    EXPECT_EQ(log.warnings,
              std::vector<std::string>{"Setting stringlist Sync:Files to empty due to validation failure."});
    checked.setText("x|y");
    EXPECT_EQ(checked.value(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(checked.asText(), "x|y");
}

// The second constructor argument marks a setting as secret. Its dump line shows eight asterisks
// for the six characters of "s3cret", so the mask does not reveal the length.
TEST(TypedSettings, PasswordsAreMaskedInDumpsAndCheckedForTheCodePage) {
    TWideStringSetting pw("Password", true, rqOptionalWithDefault, nullptr, "", tkText, true, "");
    pw.setValue("s3cret", true);
    EXPECT_EQ(pw.dumpLine(), "Password = ********\r\n");
    EXPECT_THROW(pw.setValue("\xE2\x98\x83", true), SettingValidationException) << "a snowman";
    // The refused assignment leaves the previous password in place.
    EXPECT_EQ(pw.value(), "s3cret");
    TIntegerSetting plain("Port", false, rqOptionalWithDefault, nullptr, 2510, true, "");
    EXPECT_EQ(plain.dumpLine(), "Port = 2510\r\n");
}

// A password encrypted with a different key must not look like an empty one, since a later save
// would then destroy the stored text. Reading it logs one warning, value throws, and writeTo
// leaves the file's text alone until a new password is assigned.
TEST(TypedSettings, UndecryptablePasswordIsNeitherEmptyNorOverwritten) {
    CapturedSettingsLog log;
    const std::string foreign = TJQEncryption::encryptText("x", "lkjihgfedcba9876543210");
    TSettingsAccessor ini = iniOf("[Admin]\nPassword=" + foreign + "\n");
    TWideStringSetting pw("Password", true, rqOptionalWithDefault, nullptr, "", tkText, true, "");
    pw.readFrom("Admin", ini);
    EXPECT_TRUE(pw.isUndecryptable());
    EXPECT_THROW(pw.value(), IniSettingUndecryptableException);
    EXPECT_EQ(log.warnings.size(), 1u);
    pw.writeTo(ini, "Admin", true);
    EXPECT_EQ(ini.getValue("Admin", "Password"), foreign);
    // Assigning a value ends the undecryptable state, and from then on writing replaces the
    // foreign text.
    pw.setValue("new", true);
    EXPECT_FALSE(pw.isUndecryptable());
    pw.writeTo(ini, "Admin", false);
    // The third argument asks for the decrypted value, since the file holds the new password
    // encrypted.
    EXPECT_EQ(ini.getValue("Admin", "Password", true), "new");
}

// Builds the template from which the numbered copies are made. Further settings can be added only
// before readAll, which freezes it.
std::unique_ptr<TMultiSection> remoteServers() {
    auto multi = std::make_unique<TMultiSection>("RemoteServers");
    multi->addSetting(
        std::make_unique<TWideStringSetting>("Name", false, rqOptionalWithDefault, nullptr, "", tkText, true, ""));
    multi->addSetting(std::make_unique<TBooleanSetting>("Enabled", false, rqOptionalWithDefault, false, true, ""));
    return multi;
}

// Numbers the sections from 1 and gives each a distinct name, so a test can tell which copy ended
// up where. Enabled is left out, so it appears in the file only if a copy is written with all its
// settings. Zero copies give an empty text.
std::string copies(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "[RemoteServers" + std::to_string(i) + "]\nName=s" + std::to_string(i) + "\n";
    return text;
}

// Writing fewer copies than the file holds must remove all the surplus sections, or the next read
// would bring them back. Going from 150 to 120 leaves numbers 121 to 150 to be deleted.
TEST(RepeatedSections, ShrinkingRemovesEveryStaleCopy) {
    for (auto [before, after] : {std::pair{3, 2}, {150, 120}, {2, 0}}) {
        // Numbering starts at 1, so a section numbered 0 is no copy and has to survive the write.
        TSettingsAccessor ini = iniOf(copies(before) + "[RemoteServers0]\nName=kept\n");
        auto multi = remoteServers();
        multi->readAll(ini, false);
        ASSERT_EQ(multi->sectionCount(), before);
        while (multi->sectionCount() > after) multi->deleteSectionAt(0);
        multi->writeAll(ini, false);
        for (int i = 1; i <= before; ++i)
            EXPECT_EQ(ini.hasSection("remoteservers" + std::to_string(i)), i <= after) << before << " " << i;
        EXPECT_TRUE(ini.hasSection("RemoteServers0"));
        if (after > 0) {
            // Removing from the front moves the rest down: from 3 to 2 the first copy is now s2 (3
            // - 2 + 1), from 150 to 120 it is s31.
            EXPECT_EQ(ini.getValue("RemoteServers1", "Name"), "s" + std::to_string(before - after + 1));
            EXPECT_EQ(ini.getValue("RemoteServers1", "Enabled"), "false") << "copies are written whole";
        }
    }
}

// Removing the middle of three copies makes the third number 2. Its password cannot be decrypted,
// so the stored text has to move with the copy; leaving the key untouched would pair the name s3
// with the password of the removed s2.
TEST(RepeatedSections, CopyMovedDownKeepsItsOwnUndecryptablePassword) {
    CapturedSettingsLog log;
    const std::string second = TJQEncryption::encryptText("two", kTestSettingsKey);
    const std::string foreign = TJQEncryption::encryptText("three", "lkjihgfedcba9876543210");
    TSettingsAccessor ini =
        iniOf(copies(3) + "[RemoteServers2]\nPassword=" + second + "\n[RemoteServers3]\nPassword=" + foreign + "\n");
    auto multi = remoteServers();
    multi->addSetting(
        std::make_unique<TWideStringSetting>("Password", true, rqOptionalWithDefault, nullptr, "", tkText, true, ""));
    multi->readAll(ini, false);
    // The index is zero-based, so 1 removes RemoteServers2.
    multi->deleteSectionAt(1);
    multi->writeAll(ini, false);
    EXPECT_EQ(ini.getValue("RemoteServers2", "Name"), "s3");
    EXPECT_EQ(ini.getValue("RemoteServers2", "Password"), foreign) << "never the removed copy's password";
}

// Copies are read from 1 upwards until a number is missing, so with 1, 2 and 4 in the file the
// count is 2 and number 4 is ignored.
TEST(RepeatedSections, ReadingStopsAtTheFirstGapAndFreezesTheTemplate) {
    TSettingsAccessor ini = iniOf(copies(2) + "[RemoteServers4]\nName=s4\n");
    auto multi = remoteServers();
    multi->readAll(ini, false);
    EXPECT_EQ(multi->sectionCount(), 2);
    EXPECT_EQ(multi->dumpText(),
              "[RemoteServers1]\r\n  Name = s1\r\n  Enabled = false\r\n"
              "[RemoteServers2]\r\n  Name = s2\r\n  Enabled = false\r\n");
    // After reading, settings belong to the individual copies, so asking the group itself for one
    // throws.
    EXPECT_THROW(multi->getSetting("Name"), Exception);
    try {
        multi->addSetting(std::make_unique<TBooleanSetting>("X", false, rqOptionalWithDefault, false, true, ""));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Can't alter multisection after reading it in");
    }
    multi->addSection(true);
    // A new copy takes the next number, which is one more than its zero-based index.
    EXPECT_EQ(multi->sectionAt(2).name(), "RemoteServers3");
    EXPECT_TRUE(multi->changed());
}

// A small settings object with one saved setting, AppTitle, and one that is read but not saved,
// CacheSize; the bool before the last argument makes the difference. It also makes resetForReload
// public so that a test can call it.
class Settings : public TBaseSettings {
public:
    explicit Settings(std::optional<std::string> key) : TBaseSettings(std::move(key)) {
        auto general = std::make_unique<TSettingsSection>("General");
        general->addSetting(std::make_unique<TWideStringSetting>("AppTitle", false, rqOptionalWithDefault, nullptr,
                                                                 "Mosaro", tkText, true, ""));
        general->addSetting(
            std::make_unique<TIntegerSetting>("CacheSize", false, rqOptionalWithDefault, nullptr, 200, false, ""));
        addSection(std::move(general));
    }
    using TBaseSettings::resetForReload;
};

TEST(BaseSettings, SaveWritesChangedPersistedSettingsOnly) {
    TempFolder folder;
    const std::string path = folder.write("Mosaro4.ini", "; kept\n[General]\nCacheSize=5\n");
    Settings settings{std::string(kTestSettingsKey)};
    settings.setFilePath(path);
    settings.load();
    // The casts are unchecked and must match the types declared in the constructor. Both
    // references are used again after the reload, so resetForReload has to keep the setting
    // objects alive.
    auto& title = static_cast<TWideStringSetting&>(settings.section("General").getSetting("AppTitle"));
    auto& cache = static_cast<TIntegerSetting&>(settings.section("General").getSetting("CacheSize"));
    EXPECT_EQ(cache.value(), 5);
    title.setValue("Library", true);
    cache.setValue(300, true);
    settings.save();
    // CacheSize was changed to 300 but is not persisted, so the file keeps 5. The new key goes to
    // the end of its section, the comment stays, and line ends become CR LF.
    EXPECT_EQ(folder.read("Mosaro4.ini"), "; kept\r\n[General]\r\nCacheSize=5\r\nAppTitle=Library\r\n");

    folder.write("Mosaro4.ini", "[General]\n");
    // The reset comes before the load, so both settings return to their defaults when the file no
    // longer has their keys.
    settings.resetForReload();
    settings.load();
    EXPECT_EQ(cache.value(), 200) << "a reload forgets keys the file lost";
    EXPECT_EQ(settings.dumpText(), "[General]\r\n  AppTitle = Mosaro\r\n  CacheSize = 200\r\n");
}

// A listener added with true is called at once for each existing setting, named Section_Setting;
// one added with false hears only later changes. The returned number is what removes a listener
// again.
TEST(BaseSettings, ChangeListeners) {
    Settings settings{std::string()};
    std::vector<std::string> seen;
    int a = settings.addChangeListener(true, [&](const std::string& name, TSetting&) { seen.push_back("a " + name); });
    settings.addChangeListener(false, [&](const std::string& name, TSetting&) { seen.push_back("b " + name); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a General_AppTitle", "a General_CacheSize"}));
    seen.clear();
    TSetting& s = settings.section("General").getSetting("AppTitle");
    settings.notifyChange("General_AppTitle", s);
    settings.removeChangeListener(a);
    // The name is passed on as given, without being checked against the setting, and only the
    // second listener is left to receive it.
    settings.notifyChange("X", s);
    EXPECT_EQ(seen, (std::vector<std::string>{"a General_AppTitle", "b General_AppTitle", "b X"}));
}

}  // namespace
}  // namespace mosaro
