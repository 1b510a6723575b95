/*
 * Pins the markup that a TVodPackage gets for its video entry in the v1, v2, v3 and v4 forms. A
 * package is made either from a named test document, after which renderEntries fills the entry
 * strings, or from XML text given to packageFromText, whose result is read without a further call.
 * The settings object chooses which forms are rendered, so a test alters it before building the
 * package. The first tests compare whole strings, so a changed space or line end fails them, while
 * later ones mostly search for one piece.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "tocEntries.h"
#include "vodPackage.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

// The folder is set off by a backslash here but by a forward slash in the rendered paths:
// /content/Inbox/Talk one.
const std::string kRich = "Inbox\\Talk one.xml";
const std::string kMinimal = "Talk.xml";

TEST(TocEntries, RichPackageRendersExactEntries) {
    TVodPackage p(kRich, allDialectsSettings());
    renderEntries(p);
    // v1 keeps the space in its paths and wraps the already escaped title in CDATA, so &amp; stays
    // as five characters there. Line breaks begin only at the slides; what comes before is one
    // long line.
    EXPECT_EQ(
        p.v1Entry,
        "<video pid=\"1001\" sid=\"0\" length=\"95\" hascontent=\"yes\">    <creationdate timestamp=\"1356000000000\" "
        "/>    <!-- creation date 12/20/12 10:40:00 -->    <include value=\"replace\" />    <title><![CDATA[Talk &amp; "
        "Demo é]]></title>    <comment><![CDATA[Quarterly update]]></comment>    <extendeddata>        <data "
        "name=\"copyright\"><![CDATA[(c) Override]]></data>    </extendeddata>    <slides>        <slide time=\"0\" "
        "param=\"QuorvianSHTTP\" value=\"slide1.jpg\" />\r\n"
        "        <slide time=\"12\" param=\"QuorvianSHTTP\" value=\"\" />\r\n"
        "</slides>\r\n"
        "    <mms><![CDATA[/content/Inbox/Talk one]]></mms>\r\n"
        "    <http><![CDATA[content/Inbox/Talk one.files/www_res/]]></http></video>");
    // Unlike v1, the paths here are percent-encoded (Talk%20one) and the http link stops at the
    // .files folder. The second slide, at 12.5 seconds in v3, is cut to 12 here and in v1.
    EXPECT_EQ(p.v2Entry,
              "<video pid=\"1001\" lengthsecs=\"95\" hascontent=\"yes\">\r\n"
              "    <lastmodified timestamp=\"1356000000000\">12/20/12 10:40:00</lastmodified>\r\n"
              "    <title>Talk &amp; Demo é</title>\r\n"
              "    <comment>Quarterly update</comment>\r\n"
              "    <copyright>(c) Override</copyright>\r\n"
              "    <slide time=\"0\" url=\"slide1.jpg\">Intro</slide>\r\n"
              "    <slide time=\"12\" url=\"\">Part two</slide>\r\n"
              "    <script></script>\r\n"
              "    <mms><![CDATA[/content/Inbox/Talk%20one]]></mms>\r\n"
              "\r\n"
              "    <http><![CDATA[content/Inbox/Talk%20one.files/]]></http>\r\n"
              "</video>\r\n"
              "\r\n");
    // v3 writes é as the reference &#xe9; where v1 and v2 keep the character. It also keeps the
    // fraction of a slide time, and its http path starts with a slash. The expiry 4102444800000 is
    // 1 January 2100, hence the two-digit year 00.
    EXPECT_EQ(p.v3Entry,
              "<video pid=\"1001\" lengthsecs=\"95\" >\r\n"
              "    <lastmodified timestamp=\"1356000000000\">12/20/12 10:40:00</lastmodified>\r\n"
              "    <expirydate timestamp=\"4102444800000\">01/01/00 00:00:00</expirydate>\r\n"
              "    <title>Talk &amp; Demo &#xe9;</title>\r\n"
              "    <comment>Quarterly update</comment>\r\n"
              "    <copyright>(c) Override</copyright>\r\n"
              "    <longdescription>Long text</longdescription>\r\n"
              "    <author>A. Author</author>\r\n"
              "    <email>a@example.org</email>\r\n"
              "<links>\r\n"
              "    <a href=\"http://example.org/\">Example</a>\r\n"
              "</links>\r\n"
              "<slides allJump=\"yes\">\r\n"
              "<slide time=\"0\" isJump=\"yes\" width=\"640\" height=\"480\" url=\"slide1.jpg\">\r\n"
              "<title>\r\n"
              "Intro</title>\r\n"
              "</slide>\r\n"
              "<slide time=\"12.5\" isJump=\"yes\" level=\"1\">\r\n"
              "<title>\r\n"
              "Part two</title>\r\n"
              "<description>\r\n"
              "d</description>\r\n"
              "</slide>\r\n"
              "</slides>\r\n"
              "<categories>\r\n"
              "    <category name=\"jq:podcast\">mp4</category>\r\n"
              "    <category name=\"featured\">3</category>\r\n"
              "</categories>\r\n"
              "    <mms><![CDATA[/content/Inbox/Talk%20one]]></mms>\r\n"
              "\r\n"
              "    <http><![CDATA[/content/Inbox/Talk%20one.files/]]></http>\r\n"
              "<extendeddata>\r\n"
              "    <data name=\"numPreviews\">5</data>\r\n"
              "    <data name=\"copyright\">(c) Override</data>\r\n"
              "    <data name=\"hasPreview\">1</data>\r\n"
              "</extendeddata>\r\n"
              "</video>\r\n"
              "\r\n");
}

TEST(TocEntries, MinimalPackageRendersExactEntries) {
    TVodPackage p(kMinimal, allDialectsSettings());
    renderEntries(p);
    EXPECT_EQ(p.v1Entry,
              "<video pid=\"1\" sid=\"0\" length=\"10\" hascontent=\"yes\">    <creationdate "
              "timestamp=\"1356000000000\" />    <!-- creation date 12/20/12 10:40:00 -->    <include "
              "value=\"replace\" />    <title><![CDATA[]]></title>    <comment><![CDATA[]]></comment>    "
              "<extendeddata>        <data name=\"copyright\"><![CDATA[]]></data>    </extendeddata>\r\n"
              "    <mms><![CDATA[/content/Talk]]></mms>\r\n"
              "    <http><![CDATA[content/Talk.files/www_res/]]></http></video>");
    EXPECT_EQ(p.v2Entry,
              "<video pid=\"1\" lengthsecs=\"10\" hascontent=\"yes\">\r\n"
              "    <lastmodified timestamp=\"1356000000000\">12/20/12 10:40:00</lastmodified>\r\n"
              "    <title></title>\r\n"
              "    <comment></comment>\r\n"
              "    <copyright></copyright>\r\n"
              "    <script></script>\r\n"
              "    <mms><![CDATA[/content/Talk]]></mms>\r\n"
              "\r\n"
              "    <http><![CDATA[content/Talk.files/]]></http>\r\n"
              "</video>\r\n"
              "\r\n");
    // v3 treats absent data in two ways: links, slides and categories stay as empty elements,
    // while expirydate and extendeddata are left out. The allJump attribute goes as well when
    // there is no slide.
    EXPECT_EQ(p.v3Entry,
              "<video pid=\"1\" lengthsecs=\"10\" >\r\n"
              "    <lastmodified timestamp=\"1356000000000\">12/20/12 10:40:00</lastmodified>\r\n"
              "    <title></title>\r\n"
              "    <comment></comment>\r\n"
              "    <copyright></copyright>\r\n"
              "    <longdescription></longdescription>\r\n"
              "    <author></author>\r\n"
              "    <email></email>\r\n"
              "<links>\r\n"
              "</links>\r\n"
              "<slides>\r\n"
              "</slides>\r\n"
              "<categories>\r\n"
              "</categories>\r\n"
              "    <mms><![CDATA[/content/Talk]]></mms>\r\n"
              "\r\n"
              "    <http><![CDATA[/content/Talk.files/]]></http>\r\n"
              "</video>\r\n"
              "\r\n");
}

TEST(TocEntries, DefaultSettingsRenderNoXmlEntries) {
    auto s = allDialectsSettings();
    // Each switch covers its own forms: this one v3, the next one the older v1 and v2. Both have
    // to be set before the package is built from the settings.
    s->skipToc3 = true;
    s->skipBackwardsCompatibleTocs = true;
    TVodPackage p(kRich, s);
    renderEntries(p);
    EXPECT_EQ(p.v1Entry, "");
    EXPECT_EQ(p.v2Entry, "");
    EXPECT_EQ(p.v3Entry, "");
    // v4 depends on neither switch, so this also proves that the package was rendered and that the
    // empty strings above are not just an unrendered package.
    EXPECT_NE(p.v4Entry, "");
    // Only the switched-off podcasts use these.
    EXPECT_EQ(p.videoItem, "");
    EXPECT_EQ(p.podJsEntry, "");
}

TEST(TocEntries, HiddenPackageAndOutsideTextStayWellFormed) {
    // A pid and a file name that would break the markup if copied raw.
    auto p = packageFromText("a]]>b.xml",
                             "<video pid='1\"&lt;' length='5' hidden='no'><lastmodified timestamp='1000'/>"
                             "<embargodate timestamp='2000'/></video>",
                             allDialectsSettings());
    // The document says hidden='no', yet the package counts as hidden, so that text alone does not
    // make it visible.
    EXPECT_TRUE(p->hidden);
    // Cuts out the first line, up to its CRLF. The pid 1"< has to come out as 1&quot;&lt;, or the
    // quote would end the attribute early.
    EXPECT_EQ(p->v3Entry.substr(0, p->v3Entry.find('\r')),
              "<video pid=\"1&quot;&lt;\" lengthsecs=\"5\" hidden=\"yes\">");
    EXPECT_NE(p->v3Entry.find("<embargodate timestamp=\"2000\">"), std::string::npos);
    // No expiry was given, so the element must be missing rather than carry a zero date.
    EXPECT_EQ(p->v3Entry.find("<expirydate"), std::string::npos);
    EXPECT_NE(p->v1Entry.find("<video pid=\"1&quot;&lt;\" sid=\"0\""), std::string::npos);
    // The file name a]]>b would close the CDATA section after the a. The section is therefore
    // ended after ]] and a new one opened before the >, which a parser joins back into the same
    // path.
    EXPECT_NE(p->v1Entry.find("<mms><![CDATA[/content/a]]]]><![CDATA[>b]]></mms>"), std::string::npos);
}

TEST(TocEntries, SlideTimeBeyondTheIntegerRangeFailsOnlyTheEntriesThatTruncateIt) {
    auto p = packageFromText("a.xml",
                             "<video pid='1' length='1'><lastmodified timestamp='1'/>"
                             "<slides><s time='1e300' url='u'>T</s></slides></video>",
                             allDialectsSettings());
    // 1e300 fits no integer type, and v1 and v2 write whole seconds. The whole entry gives way to
    // a comment naming the file, so the rest of such a list could still be parsed.
    EXPECT_EQ(p->v1Entry, "<!-- a.xml cannot be listed due to invalid metadata -->");
    EXPECT_EQ(p->v2Entry, "<!-- a.xml cannot be listed due to invalid metadata -->");
    EXPECT_NE(p->v3Entry.find("time=\"1e300\""), std::string::npos);
    // Matches just the start of the number, so it holds however the digits after the 1 are
    // written.
    EXPECT_NE(p->v4Entry.find("\"time\":1"), std::string::npos);
}

// A section cannot hold its own end mark, so each ]]> is split between ]] and >. In the last case
// this happens twice in a row, giving three sections that read back as ]]>]]>.
TEST(TocEntries, CdataSplitsItsTerminator) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"plain", "<![CDATA[plain]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
    };
    for (const Case& c : cases) EXPECT_EQ(cdata(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace mosaro
