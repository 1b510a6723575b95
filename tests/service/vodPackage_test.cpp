/*
 * Checks how a package's XML text becomes a TVodPackage and what can be read from it afterwards:
 * properties, slides, categories, links and visibility. Small documents are built as strings and
 * go through packageFromText, while the fixture and large-file tests construct TVodPackage from a
 * key and settings, so that the real file is read. The settings are an input as much as the XML:
 * link strings, server address and port shape the links, and skipToc3 changes both which slides
 * are kept and how far a large file is read. The last tests cover the key-to-values list and the
 * visible time range.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "escaping.h"
#include "vodPackage.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

// Wraps inner in a package that already has the pid, length and lastmodified timestamp without
// which loading fails. rootAttrs is put directly behind the length attribute, so it must bring its
// own leading space, as in " hidden=\"no\"".
std::string pkg(const std::string& inner, const std::string& rootAttrs = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"7\" length=\"10\"" + rootAttrs +
           "><lastmodified timestamp=\"5000\"/>" + inner + "</video>";
}

TEST(VodPackage, RichFixtureFields) {
    TVodPackage p("Inbox\\Talk one.xml", allDialectsSettings());
    EXPECT_EQ(p.pid, "1001");
    EXPECT_EQ(p.folder, "Inbox");
    EXPECT_EQ(p.creationTime, 1356000000000);
    EXPECT_EQ(p.expiryTime, 4102444800000);
    EXPECT_EQ(p.property("title"), "Talk & Demo \xc3\xa9");
    // The text form of the length that fillDetails reports below as a number: 00:01:35 is 60 + 35
    // = 95 seconds.
    EXPECT_EQ(p.property("length-str"), "00:01:35");
    EXPECT_EQ(p.property("contenttype"), "mp4");
    EXPECT_EQ(p.property("copyright"), "(c) Override");
    EXPECT_FALSE(p.hasProperty("keywords"));
    EXPECT_EQ(p.tags, TStrList{"news"});
    EXPECT_EQ(p.categories.count(), 2);
    EXPECT_FALSE(p.categories.containsKey("cxInternal"));
    EXPECT_EQ(p.extendedData.first("hasPreview"), "1");
    ASSERT_EQ(p.slides.size(), 2u);
    // Slide times are fractional, unlike the package length, which must be a whole number to load.
    EXPECT_EQ(p.slides[1].time, 12.5);
    EXPECT_EQ(p.slides[1].level, "1");
    EXPECT_EQ(p.slideWidth, 640);
    EXPECT_EQ(p.slideHeight, 480);
    EXPECT_TRUE(p.hasSlides);
    EXPECT_EQ(p.allJump, "yes");
    // Default link strings.
    EXPECT_EQ(p.videoLink, "/content/Inbox/Talk%20one");
    // The two document links differ in the leading slash alone. Both encode the space as %20 and
    // turn the key's backslash into a slash.
    EXPECT_EQ(p.documentLink, "content/Inbox/Talk%20one.files/");
    EXPECT_EQ(p.v3DocumentLink, "/content/Inbox/Talk%20one.files/");
    EXPECT_EQ(p.podcastLink, "http://127.0.0.1:2510/content/Inbox/Talk%20one.files/Downloads/");

    TSimplePackageDetails d;
    p.fillDetails(d);
    EXPECT_EQ(d.pid, "1001");
    EXPECT_EQ(d.length, 95);
    EXPECT_EQ(d.creationTime, 1356000000000);
}

// A configured video link is a template: %videopath% becomes the key without .xml, with
// backslashes, spaces and '#' left as they are, which suits a share path. The document and podcast
// links are URLs and are encoded, so '#' becomes %23 instead of starting a fragment. Server
// address and port show up in the podcast link.
TEST(VodPackage, LinkStringsAndFolders) {
    auto s = allDialectsSettings();
    s->videoLinkString = "\\\\server\\share\\%videopath%.wmv";
    s->serverAddress = "10.0.0.5";
    s->port = 8080;
    auto p = packageFromText("Inbox\\Sub dir\\A#1.xml", minimalPackageXml(), s);
    EXPECT_EQ(p->videoLink, "\\\\server\\share\\Inbox\\Sub dir\\A#1.wmv");  // raw, not encoded
    EXPECT_EQ(p->documentLink, "content/Inbox/Sub%20dir/A%231.files/");
    EXPECT_EQ(p->podcastLink, "http://10.0.0.5:8080/content/Inbox/Sub%20dir/A%231.files/Downloads/");
    // The folder is the key without its last part, joined with forward slashes although the key
    // uses backslashes.
    EXPECT_EQ(p->folder, "Inbox/Sub dir");
    // A key without a folder gives its own name without the extension, not an empty text.
    EXPECT_EQ(packageFolderText("Talk.xml"), "Talk");
}

// Each block pins one reading rule. s keeps the version-3 TOC on and skip turns it off, so the
// same XML can be read both ways.
TEST(VodPackage, ReadRules) {
    auto s = allDialectsSettings();
    auto skip = allDialectsSettings();
    skip->skipToc3 = true;
    {
        // The value is not read as yes or no: hidden="no" hides the package too.
        auto p = packageFromText("a.xml", pkg("", " hidden=\"no\""), s);
        EXPECT_TRUE(p->hidden);
    }
    {
        // Keywords next to tags are dropped, while keywords alone stay an ordinary property.
        auto p = packageFromText("a.xml", pkg("<tags><t>x</t></tags><keywords>k</keywords>"), s);
        EXPECT_FALSE(p->hasProperty("keywords"));
        auto q = packageFromText("a.xml", pkg("<keywords>k</keywords>"), s);
        EXPECT_EQ(q->property("keywords"), "k");
    }
    {
        // A leading non-jump slide keeps nothing with the version-3 TOC off,
        // yet still gives the size and the slide flag.
        const std::string slides =
            pkg("<slides><s time='1' url='u' width='320' height='200'/>"
                "<s time='2' isJump='yes'/></slides>");
        // With skip the second slide is lost as well, although it is a jump slide, because the
        // leading slide is not one. With s both slides are kept from the same text.
        auto p = packageFromText("a.xml", slides, skip);
        EXPECT_TRUE(p->slides.empty());
        EXPECT_TRUE(p->hasSlides);
        EXPECT_EQ(p->slideWidth, 320);
        EXPECT_EQ(p->slideHeight, 200);
        EXPECT_EQ(packageFromText("a.xml", slides, s)->slides.size(), 2u);
    }
    {
        // 800 by 600 is the fallback when neither slides nor extended data give a size. It is not
        // applied to one dimension at a time: with a width of 1024 alone the height is 0, not 600.
        auto p = packageFromText("a.xml", pkg(""), s);
        EXPECT_EQ(p->slideWidth, 800);
        EXPECT_EQ(p->slideHeight, 600);
        auto q = packageFromText("a.xml", pkg("<extendeddata><d name='slideWidth'>1024</d></extendeddata>"), s);
        EXPECT_EQ(q->slideWidth, 1024);
        EXPECT_EQ(q->slideHeight, 0);
    }
    {
        // Five slides go in and three come out. The first shows that value stands in for a missing
        // url and that a title child does not name an s element. The next two show that a level of
        // 0 or x counts as no level, and that a missing width is -1. The slide at time 5 is valid
        // but follows the bad time, so it is lost too.
        auto p = packageFromText("a.xml",
                                 pkg("<slides><s time='1' value='v.jpg'><title>T</title></s>"
                                     "<s time='2' level='0'>own text</s><s time='3' level='x'/>"
                                     "<s time='bad'/><s time='5'/></slides>"),
                                 s);
        // An assertion that ends the test, since the lines below index into the list.
        ASSERT_EQ(p->slides.size(), 3u);  // the bad time ends the list
        EXPECT_EQ(p->slides[0].url, "v.jpg");
        EXPECT_EQ(p->slides[0].title, "");
        EXPECT_EQ(p->slides[1].title, "own text");
        EXPECT_EQ(p->slides[1].level, "");
        EXPECT_EQ(p->slides[2].level, "");
        EXPECT_EQ(p->slides[2].width, -1);
    }
    // The first three are spelled-out values that a number parser may accept, and 1e999 is too
    // large for a double. None of them can be written as a JSON number.
    for (const char* time : {"nan", "inf", "-Infinity", "1e999"}) {
        // Not a time: the list ends there, and the chapters stay valid JSON.
        auto p = packageFromText("a.xml",
                                 pkg(std::string("<slides><s time='1'>A</s><s time='") + time + "'>B</s></slides>"), s);
        EXPECT_EQ(p->slides.size(), 1u) << time;
        // The title is searched for with its quotes, as it would stand in the JSON, so that a
        // stray letter B elsewhere does not count.
        EXPECT_EQ(p->v4Entry.find("\"B\""), std::string::npos) << time;
    }
    {
        // The dropped prefix is matched with its case: cxA goes, CxB stays. A repeated name keeps
        // its values in file order, so k holds 3 and then 4.
        auto p = packageFromText("a.xml",
                                 pkg("<categories><c name='cxA'>1</c><c name='CxB'>2</c><c name='k'>3</c>"
                                     "<c name='k'>4</c></categories>"),
                                 s);
        EXPECT_FALSE(p->categories.containsKey("cxA"));
        EXPECT_EQ(p->categories.first("CxB"), "2");
        EXPECT_EQ(p->categories.all("k"), (TStrList{"3", "4"}));
    }
}

// In order: no pid, a fractional length, no lastmodified, a timestamp that is not a number, broken
// markup, and text that is not XML. The exception type is left open.
TEST(VodPackage, InvalidFilesFailToLoad) {
    const char* cases[] = {
        "<video length='1'><lastmodified timestamp='1'/></video>",
        "<video pid='1' length='9.5'><lastmodified timestamp='1'/></video>",
        "<video pid='1' length='1'></video>",
        "<video pid='1' length='1'><lastmodified timestamp='x'/></video>",
        "<video pid='1' length='1'><lastmodified timestamp='1'/><a b=></video>",
        "not xml at all",
    };
    for (const char* text : cases) EXPECT_ANY_THROW(packageFromText("a.xml", text, allDialectsSettings())) << text;
}

// The title after the slides is the probe: it is found when the whole file was read and is empty
// when reading stopped at the open slide.
TEST(VodPackage, LargeFilesAreReadOnlyUpToTheFirstSlideWhenVersion3IsOff) {
    TempFolder dir;
    // 40000 characters take the file past the 32767 bytes up to which a file is read whole. The
    // filler stands before the slides, so the partial read must still deliver it in full.
    const std::string filler = "<longdescription>" + std::string(40000, 'x') + "</longdescription>";
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"1\" length=\"1\">"
        "<lastmodified timestamp=\"1\"/>";
    // Self-closing slides do not end the partial read; the first open slide does.
    const std::string body = head + filler +
                             "<slides><s time='1' isJump='yes'/><slide time='2' isJump='yes'>"
                             "<title>t</title></slide></slides><title>After</title></video>";
    writeFile(dir.path() / "big.xml", body);
    auto skip = allDialectsSettings(dir.dir());
    skip->skipToc3 = true;
    TVodPackage partial("big.xml", skip);
    EXPECT_EQ(partial.property("title"), "");
    EXPECT_EQ(partial.property("longdescription").size(), 40000u);
    // The same file with the version-3 TOC on is read to its end in spite of its size.
    TVodPackage whole("big.xml", allDialectsSettings(dir.dir()));
    EXPECT_EQ(whole.property("title"), "After");

    // At the limit the whole file is read.
    std::string small = head + "<slides><slide time='1' isJump='yes'/></slides><title>After</title></video>";
    // The comment marks take 4 + 3 = 7 characters, hence the 7 in the sum: n characters of text, 7
    // of marks and 32767 - n - 7 of padding make exactly 32767.
    small.insert(head.size(), "<!--" + std::string(32767 - small.size() - 7, 'y') + "-->");
    ASSERT_EQ(small.size(), 32767u);
    writeFile(dir.path() / "small.xml", small);
    EXPECT_EQ(TVodPackage("small.xml", skip).property("title"), "After");
}

TEST(VodPackage, LinkStrListToJson) {
    TLinkStrList l;
    EXPECT_EQ(l.toJson(), "{}");
    l.add("one", "a\"b");
    l.add("two", "x");
    l.add("two", "y");
    l.add("none", "z");
    l.remove("none");
    l.remove("missing");
    EXPECT_EQ(l.toJson(), "{\"one\": \"a\\u0022b\",\"two\": [\"x\",\"y\"]}");
    l.setSingle("two", "only");
    EXPECT_EQ(l.first("two"), "only");
    // An unknown name is no error for readers: first gives an empty string and all gives an empty
    // list.
    EXPECT_EQ(l.first("missing"), "");
    EXPECT_TRUE(l.all("missing").empty());
}

// Both ends belong to the visible range: with 1000 and 2000, the times 1000 and 2000 are visible
// while 999 and 2001 are not.
TEST(VodPackage, VisibilityBoundaries) {
    auto p = packageFromText("a.xml", pkg("<embargodate timestamp='1000'/><expirydate timestamp='2000'/>"),
                             allDialectsSettings());
    EXPECT_FALSE(p->isVisible(LocalUnixMillis(999)));
    EXPECT_TRUE(p->isVisible(LocalUnixMillis(1000)));
    EXPECT_TRUE(p->isVisible(LocalUnixMillis(2000)));
    EXPECT_FALSE(p->isVisible(LocalUnixMillis(2001)));
    // Without the two dates there is no limit, so even the largest time is visible.
    auto open = packageFromText("a.xml", pkg(""), allDialectsSettings());
    EXPECT_TRUE(open->isVisible(LocalUnixMillis(INT64_MAX)));
}

}  // namespace
}  // namespace mosaro
