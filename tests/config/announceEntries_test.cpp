/*
 * Takes announce entries through their whole life: built from form fields, written as text, saved
 * to a folder, loaded, parsed and masked for display. makeAnnounceEntry encrypts the password
 * under the key, and announceFieldsOf needs the same key to give it back. Saving keeps the
 * previous file as an old copy, and the next load removes it, so the order of saves and loads
 * matters in these tests.
 */
#include "announceEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../utils/commandOutput.h"
#include "../utils/settingsTestSupport.h"
#include "../utils/tempFolder.h"
#include "exceptions.h"
#include "jqEncryption.h"

namespace mosaro {
namespace {

using testing::TempFolder;

const std::optional<std::string> kKey = std::string(testing::kTestSettingsKey);

// Filled by position: the name comes second and the password sixth, so a new member in the middle
// of the struct would shift the values.
TAnnounceFields fields(const std::string& name, const std::string& password) {
    return {true, name, "cx", "10.0.0.9", "alice", password, "/up", "Inbox", "yes", "no", "true"};
}

TEST(AnnounceEntriesTest, FileBytesAreFixed) {
    TVirtualListItem a;
    a.name = "Head \"Office\"";
    a.enabled = true;
    // The written text below still says "stMosaro": the entry's own server type is not carried
    // into the file.
    a.remoteServerType = "stOther";
    a.type = "cx";
    a.password = "JQEncABC";
    TVirtualListItem b;
    b.name = "Caf\xc3\xa9";
    EXPECT_EQ(announceFileText({a, b}),
              "{\"Enabled\":true,\"Name\":\"Head \\u0022Office\\u0022\",\"RemoteServerType\":\"stMosaro\","
              "\"Type\":\"cx\",\"Address\":\"\",\"Username\":\"\",\"Password\":\"JQEncABC\",\"URL\":\"\","
              "\"DefaultFolder\":\"\",\"ShowFolders\":\"\",\"Default\":\"\",\"WantXML\":\"\"},\r\n"
              "{\"Enabled\":false,\"Name\":\"Caf\\u00e9\",\"RemoteServerType\":\"stMosaro\",\"Type\":\"\","
              "\"Address\":\"\",\"Username\":\"\",\"Password\":\"\",\"URL\":\"\",\"DefaultFolder\":\"\","
              "\"ShowFolders\":\"\",\"Default\":\"\",\"WantXML\":\"\"}\r\n");
    EXPECT_EQ(announceFileText({}), "");
}

TEST(AnnounceEntriesTest, SavedEntriesReadBackWithTheirPasswordAndTheOldCopyStaysUntilTheNextLoad) {
    TempFolder dir;
    const bool root = ::geteuid() == 0;  // only root can hand the folder to another group
    if (root) {
        // A uid of -1 leaves the owner alone and changes only the group, which the saved file is
        // then expected to share.
        ASSERT_EQ(::chown(dir.path().c_str(), uid_t(-1), gid_t(4242)), 0);
    }
    saveAnnounceEntries(dir.dir(), {makeAnnounceEntry(fields("first", "p\xc3\xa4ss"), kKey)});
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(kAnnounceFileName).c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_gid, gid_t(4242));
    }
    // The first save had no earlier file to keep, so there is no old copy yet.
    EXPECT_FALSE(std::filesystem::exists(dir.file(kAnnounceOldFileName)));
    const std::string firstText = dir.read(kAnnounceFileName);
    EXPECT_EQ(std::filesystem::status(dir.file(kAnnounceFileName)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));

    TAnnounceList list = loadAnnounceEntries(dir.dir());
    ASSERT_EQ(list.entries.size(), 1u);
    // Loading does not decrypt; the plain password appears only after announceFieldsOf is given
    // the key.
    EXPECT_TRUE(TJQEncryption::isEncryptedText(list.entries[0].password));
    TAnnounceFields back = announceFieldsOf(list.entries[0], kKey);
    EXPECT_EQ(back.password, "p\xc3\xa4ss");
    EXPECT_EQ(back.name, "first");
    EXPECT_EQ(back.wantXML, "true");

    list.entries.push_back(makeAnnounceEntry(fields("second", ""), kKey));
    saveAnnounceEntries(dir.dir(), list.entries);
    // The old copy holds exactly the text from before the second save.
    EXPECT_EQ(dir.read(kAnnounceOldFileName), firstText);
    // The file is a bare run of objects and no complete JSON document, so it is wrapped in an
    // array before jq can parse it. The shell quoting works as long as the text contains no single
    // quote.
    const std::string wrapped = "{\"CxPublishPoint\":[" + dir.read(kAnnounceFileName) + "]}";
    EXPECT_EQ(testing::commandOutput("printf '%s' '" + wrapped + "' | jq -c '[.CxPublishPoint[].Name]'"),
              "[\"first\",\"second\"]\n");
    EXPECT_EQ(loadAnnounceEntries(dir.dir()).entries.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir.file(kAnnounceOldFileName)));
}

TEST(AnnounceEntriesTest, ReadingIsLenientAboutCaseAndStrictAboutNames) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        // Counts entries skipped with a report: an object without a name, or an item that is no
        // object. A value of the wrong kind, such as a numeric address or "maybe" for enabled,
        // drops its entry without a report. Text that breaks off loses even the complete entries
        // before the break, also unreported.
        std::size_t problems;
    } cases[] = {
        {"", {}, 0},
        {"{\"NAME\":\"a\",\"ENABLED\":\"true\",\"Extra\":1},\r\n{\"name\":\"b\"}\r\n", {"a", "b"}, 0},
        {"{\"name\":\"a\"},\r\n{\"type\":\"no name\"},\r\n{\"name\":\"c\"}\r\n", {"a", "c"}, 1},
        {"{\"name\":\"a\",\"address\":5},{\"name\":\"b\",\"enabled\":\"maybe\"},{\"name\":\"c\"}", {"c"}, 0},
        {"{\"name\":\"a\"},{\"name\":", {}, 0},
        {"[1],{\"name\":\"x\"}", {"x"}, 1},
    };
    for (const Case& c : cases) {
        TAnnounceList list = parseAnnounceText(c.text);
        std::vector<std::string> names;
        for (const TVirtualListItem& e : list.entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(list.problems.size(), c.problems) << c.text;
    }
    TAnnounceList one = parseAnnounceText("{\"NAME\":\"a\",\"ENABLED\":\"true\",\"RemoteServerType\":\"stX\"}");
    // The text "true" is accepted in place of a JSON boolean, under a key in capitals.
    EXPECT_TRUE(one.entries[0].enabled);
    EXPECT_EQ(announceFileText(one.entries).find("Extra"), std::string::npos);
    EXPECT_NE(announceFileText(one.entries).find("\"RemoteServerType\":\"stMosaro\""), std::string::npos);
}

TEST(AnnounceEntriesTest, PasswordsAreMaskedInLogTextAndRowsAndRequireAKey) {
    // An escaped quote inside the password must not end the match, or the rest of the value would
    // stay readable. The key is found in either case and with a space after the colon, and the
    // mask has one fixed length whatever it covers.
    EXPECT_EQ(
        maskAnnouncePasswords("{\"Name\":\"a\",\"Password\":\"JQEncXYZ\\\"Q\",\"URL\":\"u\"},{\"password\": \"x\"}"),
        "{\"Name\":\"a\",\"Password\":\"*********\",\"URL\":\"u\"},{\"password\": \"*********\"}");
    TVirtualListItem e = makeAnnounceEntry(fields("a", "secret"), kKey);
    EXPECT_EQ(announceRowTexts(e)[5], "*********");
    EXPECT_EQ(announceRowTexts(e)[1], "yes");
    // A password cannot be stored without a key, so the call throws instead of keeping it in plain
    // text.
    EXPECT_THROW(makeAnnounceEntry(fields("a", "secret"), std::nullopt), IOException);
    // An empty password still counts as complete, while a field holding only a space, as below,
    // does not.
    EXPECT_TRUE(announceFieldsComplete(fields("a", "")));
    TAnnounceFields blank = fields("a", "x");
    blank.wantXML = " ";
    EXPECT_FALSE(announceFieldsComplete(blank));
}

}  // namespace
}  // namespace mosaro
