/*
 * Tests the upload settings from file to dialog: writing them as JSON, reading them back with
 * tolerant rules, and editing the profile list. In the file, the default profile is marked by an
 * extra entry "Default" that repeats its params, so reading has to find the row that matches. The
 * list tests then check that an edit keeps exactly one default row and which message a refused
 * edit gives.
 */
#include "uploadSettings.h"

#include <gtest/gtest.h>

#include "../utils/commandOutput.h"
#include "../utils/tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

// Shortens rows to texts for comparison: "*" marks the default and "-" a disabled row, so "B*-" is
// a disabled default.
std::vector<std::string> names(const std::vector<TTranscodeProfile>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name + (r.isDefault ? "*" : "") + (r.enabled ? "" : "-"));
    return out;
}

TEST(UploadSettingsTest, GoldenTextReadsBackTheSameRows) {
    // A profile's values are enabled, name, params and whether it is the default.
    TUploadSettings s{true,
                      {{true, "A", "-x", true}, {false, "B \"b\"", "-vf 'scale'", false}, {true, "C", "", false}}};
    const std::string text = uploadSettingsText(s);
    EXPECT_EQ(text,
              "{\r\n\"enableUpload\":true,\r\n\"profiles\":{\r\n\"Default\":{\"params\":\"-x\",\"enabled\":true},\r\n"
              "\"A\":{\"params\":\"-x\",\"enabled\":true},\r\n"
              "\"B \\u0022b\\u0022\":{\"params\":\"-vf \\u0027scale\\u0027\",\"enabled\":false},\r\n"
              "\"C\":{\"params\":\"\",\"enabled\":true}\r\n}\r\n}\r\n");
    TUploadSettings back = parseUploadSettings(text);
    EXPECT_TRUE(back.enableUpload);
    // "Default" does not come back as a row. Its params "-x" match those of A, which becomes the
    // default again.
    EXPECT_EQ(names(back.profiles), (std::vector<std::string>{"A*", "B \"b\"-", "C"}));
    EXPECT_EQ(back.profiles[1].params, "-vf 'scale'");

    TempFolder dir;
    const std::string path = uploadSettingsPath(dir.dir());
    writeUploadSettings(path, s);
    // A second JSON parser confirms that the text is valid and that the keys keep the order of the
    // rows.
    EXPECT_EQ(testing::commandOutput("node -e 'console.log(Object.keys(JSON.parse(require(\"fs\").readFileSync(\"" +
                                     path + "\",\"latin1\")).profiles).join(\"|\"))'"),
              "Default|A|B \"b\"|C\n");
}

TEST(UploadSettingsTest, ReadingRules) {
    struct Case {
        const char* text;
        bool enabled;
        std::vector<std::string> rows;
    } cases[] = {
        {"{\"EnableUpload\":\"true\",\"Profiles\":{\"Default\":{\"params\":\"-y\"},"
         "\"P\":{\"params\":\"-y\",\"enabled\":true},\"Q\":{\"params\":\"-y\",\"enabled\":true}}}",
         true,
         {"P*", "Q"}},
        {"{\"enableUpload\":false,\"profiles\":{}}", false, {"Native (no conversion)*"}},
        {"{\"profiles\":{\"E\":{\"params\":\"\",\"enabled\":true},\"Default\":{\"params\":\"-z\"},"
         "\"F\":{\"params\":\"-z\",\"enabled\":false}}}",
         false,
         {"E*", "F-"}},
        {"{\"profiles\":{\"default\":{\"params\":\"\",\"enabled\":true}}}", false, {"default*"}},
    };
    for (const Case& c : cases) {
        TUploadSettings s = parseUploadSettings(c.text);
        EXPECT_EQ(s.enableUpload, c.enabled) << c.text;
        EXPECT_EQ(names(s.profiles), c.rows) << c.text;
    }
}

TEST(UploadSettingsTest, AFileThatDoesNotParseShowsTheDefaultsAndStaysUntouched) {
    TempFolder dir;
    // The text breaks off inside the word true, so it cannot be parsed.
    const std::string path = dir.write("settings.json", "{\"enableUpload\":tru");
    TUploadSettingsRead read = readUploadSettings(path);
    EXPECT_NE(read.problem, "");
    EXPECT_FALSE(read.settings.enableUpload);
    EXPECT_EQ(names(read.settings.profiles), (std::vector<std::string>{"Native (no conversion)*"}));
    EXPECT_EQ(dir.read("settings.json"), "{\"enableUpload\":tru");
    // A missing file is a normal first start and reports no problem, unlike a damaged one.
    EXPECT_EQ(readUploadSettings(dir.file("missing.json")).problem, "");

    // A folder in the file's place makes the write fail, which has to surface as an exception.
    std::filesystem::create_directory(dir.file("folder.json"));
    EXPECT_THROW(writeUploadSettings(dir.file("folder.json"), read.settings), std::exception);
}

TEST(ProfileListTest, TheDefaultRowIsGuarded) {
    TProfileList list({{true, "A", "-a", true}, {true, "B", "-b", false}});
    EXPECT_EQ(list.setEnabled(0, false).error, "You cannot disable the default format.");
    EXPECT_TRUE(list.rows()[0].enabled);
    EXPECT_TRUE(list.setEnabled(1, false).done());
    EXPECT_EQ(list.remove(0).error, "Please select a new default before deleting this profile.");
    // Choosing the current default again is read as an attempt to clear it, which would leave the
    // list without one.
    EXPECT_EQ(list.makeDefault(0).error, "Please select a new default to clear this one.");
    // A disabled row may become the default and stays disabled. A then loses its protection, so it
    // can be removed below.
    EXPECT_TRUE(list.makeDefault(1).done());
    EXPECT_EQ(names(list.rows()), (std::vector<std::string>{"A", "B*-"}));
    EXPECT_TRUE(list.remove(0).done());
    EXPECT_EQ(names(list.rows()), (std::vector<std::string>{"B*-"}));
}

TEST(ProfileListTest, TheDialogsSaveRules) {
    TProfileList list({{true, "A", "-a", true}});
    // Row -1 adds a profile at the top, other values replace that row. An edit holds name, params,
    // enabled and default.
    struct Case {
        int row;
        TProfileEdit edit;
        std::string error;
        std::string information;
        std::vector<std::string> rows;
    } cases[] = {
        {-1, {"  ", {"-x"}, true, false}, "Profile must have a name.", "", {"A*"}},
        {-1, {"A", {}, true, false}, "Profile must have a unique name.", "", {"A*"}},
        {-1, {"Default", {}, true, false}, "The name \"Default\" is reserved. Please choose another name.", "", {"A*"}},
        {-1, {"a", {"-a", "-b"}, true, false}, "", "", {"a", "A*"}},
        {0, {"a", {"-c"}, false, true}, "", "", {"a*-", "A"}},
        {0, {"a", {"-c"}, true, false}, "", "Last profile now set as default.", {"a", "A*"}},
    };
    // The cases share one list, so each starts from the rows the one before left and their order
    // matters. Names differing in case are distinct, so "a" joins "A". Saving "a" as default takes
    // the mark from A, and saving it again without the mark hands it to A, the last row, with a
    // notice.
    for (const Case& c : cases) {
        TProfileOutcome o = list.saveProfile(c.row, c.edit);
        EXPECT_EQ(o.error, c.error) << c.edit.name;
        EXPECT_EQ(o.information, c.information) << c.edit.name;
        EXPECT_EQ(names(list.rows()), c.rows) << c.edit.name;
    }
    EXPECT_EQ(list.rows()[0].params, "-c");
}

TEST(ProfileListTest, DialogCheckBoxes) {
    TProfileEdit edit{"A", {}, false, false};
    // Ticking default also ticks enabled, and enabled then cannot be cleared until default is
    // unticked.
    checkProfileDefault(edit, true);
    EXPECT_TRUE(edit.enabled);
    EXPECT_EQ(checkProfileEnabled(edit, false).error, "This profile is the current default, it cannot be disabled.");
    EXPECT_TRUE(edit.enabled);
    checkProfileDefault(edit, false);
    EXPECT_TRUE(checkProfileEnabled(edit, false).done());
    EXPECT_FALSE(edit.enabled);
}

TEST(ProfileListTest, MovesAndDrops) {
    TProfileList list({{true, "A", "", true}, {true, "B", "", false}, {true, "C", "", false}, {true, "D", "", false}});
    EXPECT_FALSE(list.moveUp(0));
    EXPECT_FALSE(list.moveDown(3));
    EXPECT_TRUE(list.moveDown(0));
    EXPECT_EQ(names(list.rows()), (std::vector<std::string>{"B", "A*", "C", "D"}));
    // The target counts in the list before the move: row 2 is C. B and D are taken out and put in
    // front of C in list order, not in the order 3, 0 given, so B, A, C, D becomes A, B, D, C.
    list.moveRows({3, 0}, 2);
    EXPECT_EQ(names(list.rows()), (std::vector<std::string>{"A*", "B", "D", "C"}));
    // The target -1 stands for the end of the list, and the default mark moves along with its row.
    list.moveRows({0}, -1);
    EXPECT_EQ(names(list.rows()), (std::vector<std::string>{"B", "D", "C", "A*"}));
}

}  // namespace
}  // namespace mosaro
