/*
 * Covers a settings store in ini format from parsing to writing. Most tests parse a text in
 * memory, then read values back through plain, typed, path or password getters, or turn the store
 * into text again. Section and key names are matched without regard to case, while comments,
 * spelling and order are kept for writing. Warnings and notes are collected by a log object that
 * has to exist before the parsing it observes.
 */
#include "iniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "jqEncryption.h"
#include "settingsTestSupport.h"

namespace mosaro {
namespace {

using testing::CapturedSettingsLog;
using testing::kTestSettingsKey;
using testing::TempFolder;

// The default minimum of -1 accepts a text of any format version, even one that states none.
TSettingsAccessor parsed(const std::string& text, std::int64_t minimum = -1) {
    TSettingsAccessor ini(std::string(), minimum, -1);
    ini.parseText(text);
    return ini;
}

TEST(IniFile, ParsingRules) {
    CapturedSettingsLog log;
    TSettingsAccessor ini = parsed(
        "[Server Options]\n"
        "Port = 2510  \r\n"
        "Empty =\n"
        "Query=a=b=c\n"
        "[server options]\n"
        "Name=Mosaro\n"
        "[a]b]\n"
        "x\n"
        "just text\n"
        "\t[Tabbed]\t\n"
        "Key=v\n");
    EXPECT_EQ(ini.getValue("server options", "PORT"), "2510");
    EXPECT_EQ(ini.getValue("Server Options", "name"), "Mosaro") << "a repeated header continues the section";
    EXPECT_EQ(ini.getValue("Server Options", "query"), "a=b=c");
    EXPECT_FALSE(ini.hasValue("Server Options", "Empty")) << "an empty value is dropped";
    EXPECT_EQ(ini.getValue("tabbed", "key"), "v");
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"", "Server Options", "Tabbed"}));
    // The text came from memory, so the place for the file name is empty and two spaces meet.
    // Lines count from 1. A header with a second "]" is not accepted, and a line without "="
    // cannot be a key.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Ini line [a]b] in  would not parse. (line 7)",
                                                      "Ini line x in  would not parse. (line 8)",
                                                      "Ini line just text in  would not parse. (line 9)"}));
}

TEST(IniFile, MissingValueNamesSectionAndKeyInLowerCase) {
    // The key is present but empty, and parsing drops empty values, so it counts as missing. The
    // message puts section and key in lower case, whatever the caller wrote.
    TSettingsAccessor ini = parsed("[Paths]\nVRXRoot=\n");
    try {
        ini.getValue("Paths", "VRXRoot");
        FAIL();
    } catch (const IniSettingMissingException& e) {
        EXPECT_STREQ(e.what(), "paths|vrxroot");
    }
}

TEST(IniFile, FormatVersion) {
    EXPECT_EQ(parsed("#formatversion=3\n[a]\nk=v\n").readVersion(), 3);
    // A text without a version line and one whose version is no number both count as version 0.
    EXPECT_EQ(parsed("[a]\n").readVersion(), 0);
    EXPECT_EQ(parsed("#formatversion=x\n").readVersion(), 0);
    try {
        // Version 3 is below the minimum of 4, so parsing throws and the message carries the
        // version found. The minimum itself is accepted.
        parsed("#formatversion=3\n", 4);
        FAIL();
    } catch (const IniVersionException& e) {
        EXPECT_STREQ(e.what(), "3");
    }
    EXPECT_NO_THROW(parsed("#formatversion=4\n", 4));
    // The third argument is the version to write; it becomes the first line of the text.
    TSettingsAccessor written(std::string(), -1, 7);
    written.setValue("a", "k", false, "v");
    EXPECT_EQ(written.toText(), "#formatversion=7\r\n[a]\r\nk=v\r\n");
}

TEST(IniFile, RoundTripKeepsCommentsSpellingAndOrder) {
    const std::string original =
        "; top comment\n"
        "[General]\n"
        "AppTitle=Mosaro\n"
        "# between keys\n"
        "HelperSuffix=Helper\n"
        "[Empty]\n"
        "[Server Options]\n"
        "PORT=2510\n"
        "[general]\n"
        "apptitle=Other\n";
    TSettingsAccessor ini = parsed(original);
    ini.setValue("New Section", "NewKey", false, "x");
    // This key is written as "PORT", the spelling already parsed under [Server Options], and not
    // as given here.
    ini.setValue("General", "Port", false, "1");
    // The second [general] merges into the first: its value and spelling replace those of
    // AppTitle, at the old place. [Empty] has no keys and is not written. New keys go to the end
    // of their section and new sections to the end of the text.
    EXPECT_EQ(ini.toText(),
              "; top comment\r\n"
              "[General]\r\n"
              "apptitle=Other\r\n"
              "# between keys\r\n"
              "HelperSuffix=Helper\r\n"
              "PORT=1\r\n"
              "[Server Options]\r\n"
              "PORT=2510\r\n"
              "[New Section]\r\n"
              "NewKey=x\r\n");
}

TEST(IniFile, SetValueRefusesTextsThatWouldMakeOtherLines) {
    TSettingsAccessor ini;
    // Written out, this value would start a section of its own when the file is read again.
    EXPECT_THROW(ini.setValue("a", "k", false, "v\r\n[Admin]"), SettingValidationException);
    EXPECT_THROW(ini.setValue("a", "k\n", false, "v"), SettingValidationException);
    EXPECT_THROW(ini.setValue("a\rb", "k", false, "v"), SettingValidationException);
    // A line is split at its first "=", so this key would come back as "k" with the value "x=v".
    EXPECT_THROW(ini.setValue("a", "k=x", false, "v"), SettingValidationException);
    // With "#" in front, the line would be read back as a comment.
    EXPECT_THROW(ini.setValue("a", "#k", false, "v"), SettingValidationException);
    EXPECT_THROW(ini.setValue("a]", "k", false, "v"), SettingValidationException);
    // The refused calls must not leave even an empty section behind.
    EXPECT_EQ(ini.toText(), "");
    // An empty key creates only the section. It can be found, but without keys it is not written.
    ini.setValue("Only", "", false, "");
    EXPECT_TRUE(ini.hasSection("ONLY"));
    ini.setValue("a", "k", false, "");
    // Unlike parsing, setValue keeps an empty value.
    EXPECT_EQ(ini.toText(), "[a]\r\nk=\r\n") << "an empty value is stored and written";
}

TEST(IniFile, TypedGetters) {
    TSettingsAccessor ini = parsed(
        "[t]\nyes=Yes\non=ON\none=1\nseven=7\nzero=0\noff=off\nword=maybe\n"
        "int=-42\nbig=2147483648\nnum=12abc\nlist=a||b|\nhost=example.org\nfull=https://h/x\nport=h:8080\n");
    struct BoolCase {
        // Any nonzero number counts as true, as 7 shows, and the words are matched in any case. A
        // word outside the known set throws and is not taken as false.
        const char* key;
        bool value;
    } bools[] = {{"yes", true}, {"on", true}, {"one", true}, {"seven", true}, {"zero", false}, {"off", false}};
    for (auto c : bools) EXPECT_EQ(ini.getBoolean("t", c.key), c.value) << c.key;
    EXPECT_THROW(ini.getBoolean("t", "word"), EConvertError);
    EXPECT_EQ(ini.getInteger("t", "int"), -42);
    // 2147483648 is one more than the largest 32-bit signed integer, so it is refused and does not
    // wrap around.
    EXPECT_THROW(ini.getInteger("t", "big"), EConvertError);
    try {
        ini.getInteger("t", "num");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12abc' is not a valid integer value");
    }
    // Empty parts count, including the one after the last bar: "a||b|" gives four entries.
    EXPECT_EQ(ini.getStrList("t", "list"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(ini.getUrl("t", "host"), "http://example.org/");
    EXPECT_EQ(ini.getUrl("t", "full"), "https://h/x");
    EXPECT_EQ(ini.getUrl("t", "port"), "http://h:8080/");
}

TEST(IniFile, PathCheck) {
    // The flag decides about the final slash: a directory must end in one, a file must not.
    // Backslashes turn into slashes and ".." is folded before the result is returned. The pound
    // sign is an accepted character, while an accented letter, a colon and a tab are refused.
    struct Case {
        const char* path;
        bool directory;
        const char* expanded;  // nullptr: refused
    } cases[] = {
        {"/data/mosaro/", true, "/data/mosaro/"},
        {"/", true, "/"},
        {"/data/a b (1)/£x/", true, "/data/a b (1)/£x/"},
        {"\\data\\win\\", true, "/data/win/"},
        {"/data/x/../y/./", true, "/data/y/"},
        {"/data/café/", true, nullptr},
        {"/data/a:b/", true, nullptr},
        {"/data/file", true, nullptr},
        {"/data/file.txt", false, "/data/file.txt"},
        {"/data/dir/", false, nullptr},
        {"/", false, nullptr},
        {"/data/ta\tb", false, nullptr},
    };
    for (const auto& c : cases) {
        if (c.expanded) {
            EXPECT_EQ(TSettingsAccessor::checkPath(c.path, c.directory), c.expanded) << c.path;
        } else {
            EXPECT_THROW(TSettingsAccessor::checkPath(c.path, c.directory), IniSettingMalformedException) << c.path;
        }
    }
    TempFolder folder;
    const auto previous = std::filesystem::current_path();
    // A relative path is completed from the current folder, which belongs to the whole process. It
    // is therefore saved first and put back before the temporary folder goes away.
    std::filesystem::current_path(folder.path());
    EXPECT_EQ(TSettingsAccessor::checkPath("rel/x.db", false), folder.path().string() + "/rel/x.db");
    std::filesystem::current_path(previous);
}

TEST(IniFile, DirectoryGetterAddsTheSlashAndKeepsEmptyValues) {
    TSettingsAccessor ini = parsed("[p]\nroot=/srv/mosaro\nwin=\\srv\\up\\\nbad=/srv/ü\n");
    // Parsing would drop an empty value, so this one has to be set directly. It must come back
    // empty and not as "/", which would mean the root folder.
    ini.setValue("p", "empty", false, "");
    EXPECT_EQ(ini.getDirectory("p", "root"), "/srv/mosaro/");
    EXPECT_EQ(ini.getDirectory("p", "win"), "/srv/up/");
    EXPECT_EQ(ini.getDirectory("p", "empty"), "");
    try {
        ini.getDirectory("p", "bad");
        FAIL();
    } catch (const IniSettingMalformedException& e) {
        // The slash is added before the path is checked, so the message shows it although the
        // stored value has none.
        EXPECT_STREQ(e.what(), "/srv/ü/");
    }
}

TEST(IniFile, PasswordsAreEncryptedInWindows1252) {
    TSettingsAccessor ini{std::string(kTestSettingsKey)};
    ini.setValue("Admin", "Password", true, "caf\xC3\xA9 \xE2\x82\xAC");  // "café €"
    const std::string stored = ini.getValue("Admin", "Password");
    // The text is converted before encryption: the accented letter becomes the single byte E9 and
    // the euro sign 80.
    EXPECT_EQ(TJQEncryption::decryptText(stored, kTestSettingsKey), "caf\xE9 \x80");
    EXPECT_EQ(ini.getValue("Admin", "Password", true), "caf\xC3\xA9 \xE2\x82\xAC");
    // This letter has no code in Windows-1252, so it is refused and not replaced by another
    // character.
    EXPECT_THROW(ini.setValue("Admin", "Password", true, "\xC5\x82"), SettingValidationException) << "l with stroke";
    // These letters all have a code, so the refusal is due to the length.
    EXPECT_THROW(ini.setValue("Admin", "Password", true, std::string(977, 'x')), SettingValidationException);
    EXPECT_EQ(ini.getValue("Admin", "Password"), stored) << "a refused value changes nothing";
}

TEST(IniFile, EncryptedValuesThatDoNotDecryptAreNeverEmpty) {
    // Encrypted under a different key, so the accessor below recognises it as encrypted but cannot
    // read it.
    const std::string foreign = TJQEncryption::encryptText("secret", "lkjihgfedcba9876543210");
    const std::string text = "[Admin]\nPassword=" + foreign + "\nPlain=old secret\n";
    TSettingsAccessor withKey{std::string(kTestSettingsKey)};
    withKey.parseText(text);
    EXPECT_THROW(withKey.getValue("Admin", "Password", true), IniSettingUndecryptableException);
    EXPECT_EQ(withKey.getValue("Admin", "Plain", true), "old secret") << "plain values still read";

    // No value for the key means that encryption is wanted but not possible: encrypted values
    // cannot be read and new passwords are refused, so none is stored in plain text.
    TSettingsAccessor noKey(std::nullopt);
    noKey.parseText(text);
    EXPECT_THROW(noKey.getValue("Admin", "Password", true), IniSettingUndecryptableException);
    EXPECT_EQ(noKey.getValue("Admin", "Plain", true), "old secret");
    EXPECT_THROW(noKey.setValue("Admin", "Password", true, "new"), SettingValidationException);
    noKey.setValue("Admin", "Password", true, "");
    EXPECT_EQ(noKey.getValue("Admin", "Password", true), "") << "an empty password needs no key";

    // Built without arguments, the accessor does no encryption at all: stored text is returned as
    // it stands and a password is saved as given.
    TSettingsAccessor noEncryption;
    noEncryption.parseText(text);
    EXPECT_EQ(noEncryption.getValue("Admin", "Password", true), foreign);
    noEncryption.setValue("Admin", "Password", true, "as given");
    EXPECT_EQ(noEncryption.getValue("Admin", "Password"), "as given");
}

TEST(IniFile, ReadAndWriteFiles) {
    CapturedSettingsLog log;
    TempFolder folder;
    TSettingsAccessor ini;
    // A missing file is no error; it only leaves a note in the log.
    ini.readFile(folder.file("none.ini"));
    EXPECT_EQ(log.fine, std::vector<std::string>{"Ini file " + folder.file("none.ini") + " does not exist"});

    // The byte order mark must not become part of the first header, or [General] would not be
    // found.
    const std::string path = folder.write("a.ini", "\xEF\xBB\xBF[General]\nAppTitle=T\xC3\xA9\nbroken\n");
    ini.readFile(path);
    EXPECT_EQ(ini.getValue("general", "apptitle"), "T\xC3\xA9");
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Ini line broken in " + path + " would not parse. (line 3)"});

    ini.setValue("General", "HelperSuffix", false, "H");
    ini.writeFile(path);
    // Writing leaves out both the byte order mark and the line that did not parse, and ends each
    // line with CR LF.
    EXPECT_EQ(folder.read("a.ini"), "[General]\r\nAppTitle=T\xC3\xA9\r\nHelperSuffix=H\r\n");

    try {
        // The parent folders do not exist, and writeFile does not create them.
        ini.writeFile(folder.file("no/such/folder.ini"));
        FAIL() << "a failed write is reported";
    } catch (const IOException& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind("Cannot write out ini file " + folder.file("no/such/folder.ini") + ": ", 0),
            0u);
    }
}

}  // namespace
}  // namespace mosaro
