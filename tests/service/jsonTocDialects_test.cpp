/*
 * Checks how packages become entries of the JSON table of contents and how entries are joined into
 * one text for each folder. A package read from a fixture gets its v4Entry from renderEntries,
 * while packageFromText returns one whose entry is already there. buildFolderTexts joins these
 * finished entries, so they have to be rendered before it runs. Exact strings pin the layout, and
 * Python's JSON parser confirms that the results are valid.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "jsonTocDialects.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

TEST(JsonTocDialects, FixturePackagesRenderExactEntries) {
    TVodPackage rich("Inbox\\Talk one.xml", allDialectsSettings());
    renderEntries(rich);
    EXPECT_EQ(rich.v4Entry,
              "{\"pid\": \"1001\", \"length\":\"95\", \"lastmodified\": 1356000000000, \"embargo\": 0, \"expiry\": "
              "4102444800000, \"title\": \"Talk & Demo \\u00e9\", \"comment\": \"Quarterly update\", "
              "\"sort\":2147483647, \"copyright\": \"(c) Override\", \"longdescription\": \"Long text\",\"author\": "
              "\"A. Author\", \"email\": \"a@example.org\", \"folder\": \"Inbox\", \"filename\": \"Inbox\\u005cTalk "
              "one\", \"links\": [{\"href\":\"http://example.org/\", \"text\":\"Example\"}], \"categories\": "
              "{\"jq:podcast\": \"mp4\",\"featured\": \"3\"},\"tags\": [\"news\"],\r\n"
              " \"chapters\": [{\"title\": \"Intro\", \"keywords\":\"\", \"description\":\"\", \"level\":0, "
              "\"isJump\":\"yes\", \"time\":0.000},{\"title\": \"Part two\", \"keywords\":\"\", \"description\":\"d\", "
              "\"level\":1, \"isJump\":\"yes\", \"time\":12.500}], \"jumpPoints\": [{\"title\": \"Intro\", "
              "\"keywords\":\"\", \"description\":\"\", \"level\":0, \"isJump\":\"yes\", \"time\":0.000},{\"title\": "
              "\"Part two\", \"keywords\":\"\", \"description\":\"d\", \"level\":1, \"isJump\":\"yes\", "
              "\"time\":12.500}], \"hasSlides\": true, \"slideWidth\": 640, \"slideHeight\": 480, \r\n"
              "\"featured\": 3, \"extendedData\": {\"numPreviews\": \"5\",\"copyright\": \"(c) "
              "Override\",\"hasPreview\": \"1\"}}");
    // Shows what absent values turn into: empty strings, empty lists, and a slide size of 800 by
    // 600, while "featured" is left out altogether. A key without a folder gives "Talk" as both
    // folder and filename.
    TVodPackage minimal("Talk.xml", allDialectsSettings());
    renderEntries(minimal);
    EXPECT_EQ(
        minimal.v4Entry,
        "{\"pid\": \"1\", \"length\":\"10\", \"lastmodified\": 1356000000000, \"embargo\": 0, \"expiry\": 0, "
        "\"title\": \"\", \"comment\": \"\", \"sort\":2147483647, \"copyright\": \"\", \"longdescription\": "
        "\"\",\"author\": \"\", \"email\": \"\", \"folder\": \"Talk\", \"filename\": \"Talk\", \"links\": [], "
        "\"categories\": {},\"tags\": [],\r\n"
        " \"chapters\": [], \"jumpPoints\": [], \"hasSlides\": false, \"slideWidth\": 800, \"slideHeight\": 600, \r\n"
        "\"extendedData\": {}}");
}

// A sort number is digits at the start followed directly by a closing bracket: "12) Welcome" gives
// 12 and "Welcome". Otherwise the title stays whole and the number is 2147483647, the largest
// 32-bit int, which sorts last. Digits too large for an int count as no number.
TEST(JsonTocDialects, SortNumbers) {
    struct Case {
        const char* title;
        int sort;
        const char* rest;
    } cases[] = {
        {"12) Welcome", 12, "Welcome"},
        {"12 Welcome", 2147483647, "12 Welcome"},
        {"3)", 3, ""},
        {") x", 2147483647, ") x"},
        {"99999999999) big", 2147483647, "99999999999) big"},
        {"Welcome", 2147483647, "Welcome"},
    };
    for (const Case& c : cases) {
        const TSortedTitle t = splitSortNumber(c.title);
        EXPECT_EQ(t.sort, c.sort) << c.title;
        EXPECT_EQ(t.title, c.rest) << c.title;
    }
}

TEST(JsonTocDialects, OutsideTextIsEscapedAndLiveAndHiddenAreMarked) {
    auto p = packageFromText("a.xml",
                             "<video pid='x\"y' length='1' hidden=''><lastmodified timestamp='1'/>"
                             "<categories><c name='jq:liveLinkUrl'>http://live/</c></categories></video>",
                             allDialectsSettings());
    EXPECT_EQ(p->v4Entry.substr(0, 18), "{\"pid\": \"x\\u0022y\"");
    // The attribute is there but empty, so its presence alone hides the package.
    EXPECT_NE(p->v4Entry.find("\"hidden\": true, "), std::string::npos);
    EXPECT_NE(p->v4Entry.find("\"isLive\": \"Announce\", "), std::string::npos);
}

// The values are 2^32 + 3 and 2^32 + 2. Cut to 32 bits they would pass for 3 and 2; the expected 0
// shows that they are rejected as a whole.
TEST(JsonTocDialects, FeaturedAndLevelOutsideTheIntegerRangeCountAsNotNumeric) {
    auto p = packageFromText("a.xml",
                             "<video pid='1' length='1'><lastmodified timestamp='1'/>"
                             "<categories><c name='featured'>4294967299</c></categories>"
                             "<slides><s time='1' level='4294967298'>T</s></slides></video>",
                             allDialectsSettings());
    EXPECT_NE(p->v4Entry.find("\"featured\": 0, "), std::string::npos);
    EXPECT_NE(p->v4Entry.find("\"level\":0,"), std::string::npos);
}

TEST(JsonTocDialects, FolderTextsCollectEveryPackageOfAFolder) {
    auto s = allDialectsSettings();
    // Builds a minimal package; extra goes into the video tag as further attributes and so needs a
    // leading space.
    auto make = [&](const std::string& key, const std::string& pid, const char* extra = "") {
        return TVodPackagePtr(packageFromText(
            key, "<video pid='" + pid + "' length='1'" + extra + "><lastmodified timestamp='1'/></video>", s));
    };
    // "Ab" and "ab" interleave in the sort; the hidden package is left out.
    std::vector<TVodPackagePtr> packages = {make("Ab\\1.xml", "1"), make("ab\\2.xml", "2"), make("Ab\\3.xml", "3"),
                                            make("Ab\\4.xml", "4", " hidden='1'")};
    const auto texts = buildFolderTexts(packages, LocalUnixMillis(10));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "Ab");
    // Entries keep the order of the list and are joined without a trailing comma. Folder names are
    // compared with case, so "Ab" picks up its third package although one of "ab" lies between.
    EXPECT_EQ(texts[0].second, packages[0]->v4Entry + ",\r\n" + packages[2]->v4Entry);
    EXPECT_EQ(texts[1].first, "ab");
    EXPECT_EQ(texts[1].second, packages[1]->v4Entry);

    // With no visible package the result is still one pair, with empty folder and text, not an
    // empty list.
    const auto none = buildFolderTexts({packages[3]}, LocalUnixMillis(10));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].first, "");
    EXPECT_EQ(none[0].second, "");

    // Each folder text is the inside of a JSON array.
    for (const auto& [folder, text] : texts)
        EXPECT_EQ(runWithFile("python3 -c 'import json,sys; json.loads(\"[\"+open(sys.argv[1]).read()+\"]\")'", text,
                              ".json"),
                  0)
            << text;
}

TEST(JsonTocDialects, RichEntryParsesAsJson) {
    TVodPackage rich("Inbox\\Talk one.xml", allDialectsSettings());
    renderEntries(rich);
    // An entry is a complete object and is parsed without added brackets. Python exits with a
    // nonzero code when parsing fails.
    EXPECT_EQ(runWithFile("python3 -c 'import json,sys; json.load(open(sys.argv[1]))'", rich.v4Entry, ".json"), 0);
}

}  // namespace
}  // namespace mosaro
