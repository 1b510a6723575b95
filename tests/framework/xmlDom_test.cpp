/*
 * Checks an XML parser that forgives much by comparing short text dumps of its trees. parseDump
 * parses a whole document and dumps the root, so a case is just a pair of strings; dump shows an
 * element's text before its children, whatever their order in the source. Further tests cover the
 * one message for refused input, depth limits, lookups and writing back to XML. The last ones feed
 * the parser through a callback that appends more input, and compare the result with that of the
 * whole document.
 */
#include "xmlDom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

using namespace mosaro;

namespace {

// A compact dump of a tree: name[attr=value,...]{text}(children).
std::string dump(const TElement& e) {
    std::string out = e.name;
    if (!e.attributes.empty()) {
        out += "[";
        for (std::size_t i = 0; i < e.attributes.size(); ++i)
            out += (i ? "," : "") + e.attributes[i].first + "=" + e.attributes[i].second;
        out += "]";
    }
    if (!e.text.empty()) out += "{" + e.text + "}";
    if (!e.children.empty()) {
        out += "(";
        // Recurses once for each level of nesting, so it suits the small trees of these tests and
        // not the very deep ones.
        for (std::size_t i = 0; i < e.children.size(); ++i) out += (i ? " " : "") + dump(*e.children[i]);
        out += ")";
    }
    return out;
}

// The temporary parser lives until the full expression ends, so the root reference stays valid
// while dump builds its string.
std::string parseDump(const std::string& xml) { return dump(TDOMXMLParser(xml).rootElement()); }

const char* kInvalid = "Could not create DOM: invalid XML";

}  // namespace

TEST(XmlDom, ParsesToTheExpectedTree) {
    struct Case {
        std::string xml, tree;
    };
    // The table fixes the lenient rules: a closing tag's name isn't compared (b closed by c), a
    // repeated attribute keeps its first place with the last value, and content after the root is
    // ignored. Each run of text is trimmed by itself, so "x " and " y" around a comment join to
    // "xy" unless xml:space is preserve. Entities are decoded once, inside CDATA too, and an
    // unknown one such as &e; vanishes. A byte that isn't valid UTF-8, like E9, is read as
    // Latin-1.
    const Case cases[] = {
        {"<a><b x=\"1 &amp; 2\"/>t</a>", "a{t}(b[x=1 & 2])"},
        {"<a x=\"&amp;lt;\"/>", "a[x=&lt;]"},
        {"<a>&nbsp;</a>", "a{\xC2\xA0}"},
        {"<a><![CDATA[x &amp; y]]></a>", "a{x & y}"},
        {"<a>AT&T</a>", "a{AT&T}"},
        {"<a><b></c></a>", "a(b)"},
        {"<a>x <!--c--> y</a>", "a{xy}"},
        {"<a>  t  </a>", "a{t}"},
        {"<a xml:space=\"preserve\"><b> t </b></a>", "a[xml:space=preserve](b{ t })"},
        {"<a x='1' y=\"2\" x=\"3\"/>", "a[x=3,y=2]"},
        {"<a/><b/>trailing", "a"},
        {"<a>1</a><b>2</b>", "a{1}"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>", "a{\xC3\xA9}"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA9</a>", "a{\xC3\xA9}"},
        {"<a>\xC3\xA9</a>", "a{\xC3\xA9}"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xE9</a>", "a{\xC3\xA9}"},
        {"<a>\xE9</a>", "a{\xC3\xA9}"},
        {"<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\" [<!ENTITY e \"boom\"> <!-- ] > -->]><a>&e;</a>", "a"},
        {"<?xml version=\"1.0\"?>\r\n<!-- c --><?pi data?><r\r\n  a = \"v\"\r\n>x\r\ny</r>", "r[a=v]{x\r\ny}"},
        {"\xEF\xBB\xBF<a/>", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        // Catching here turns a parse error into a failure of one case, so the remaining cases
        // still run.
        try {
            EXPECT_EQ(parseDump(c.xml), c.tree);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(XmlDom, InvalidDocumentsFailWithOneMessage) {
    // Each of these is refused: no root element, a closing tag before the root, unquoted or
    // unclosed attribute values, an open comment, a bad character reference, and plain text.
    const char* cases[] = {
        "",
        "<?xml version=\"1.0\"?><!-- only a comment -->",
        "</a><a/>",
        "<a x=1/>",
        "<a x=\"1/>",
        "<a><!-- open",
        "<a>&#zz;</a>",
        "just text",
    };
    for (const char* xml : cases) {
        try {
            TDOMXMLParser p(xml);
            ADD_FAILURE() << "parsed: " << xml;
        } catch (const XMLException& e) {
            EXPECT_EQ(std::string(e.what()), kInvalid) << xml;
        }
    }
}

TEST(XmlDom, DeepNestingIsRefusedWithoutCrashing) {
    // 100000 open tags have to end in an exception, as unchecked depth could exhaust the stack.
    // The 999 further down are accepted although none is closed, so elements left open at the end
    // of the input are no error.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_THROW(TDOMXMLParser{deep}, XMLException);

    std::string ok;
    for (int i = 0; i < 999; ++i) ok += "<a>";
    EXPECT_NO_THROW(TDOMXMLParser{ok});

    // A deep tree built by hand is freed without recursion.
    auto root = std::make_unique<TElement>("r");
    TElement* at = root.get();
    // appendChild returns the new child, so each round goes one level deeper and the result is a
    // chain and not a wide tree.
    for (int i = 0; i < 200000; ++i) at = &at->appendChild(std::make_unique<TElement>("c"));
    root.reset();
}

TEST(XmlDom, LookupsAndTheirMessages) {
    TDOMXMLParser p("<pkg id=\"7\"><title>T</title><empty/></pkg>");
    TElement& r = p.rootElement();
    EXPECT_EQ(r.getChild("title").getText(), "T");
    EXPECT_TRUE(r.hasChild("empty"));
    EXPECT_FALSE(r.hasChild("Title")) << "names compare exactly";
    // A missing child gives "" here and in getOptionalAttribute below; getChild and getAttribute
    // throw instead.
    EXPECT_EQ(r.getChildText("none"), "");
    EXPECT_EQ(r.getAttribute("id"), "7");
    EXPECT_EQ(r.getOptionalAttribute("x"), "");
    EXPECT_EQ(r.getChild("title").parent, &r);
    try {
        r.getChild("none");
        FAIL();
    } catch (const MissingElementException& e) {
        EXPECT_STREQ(e.what(), "There is no child of pkg named none");
    }
    try {
        r.getAttribute("x");
        FAIL();
    } catch (const MissingAttrException& e) {
        EXPECT_STREQ(e.what(), "Element pkg missing attribute x");
    }
}

TEST(XmlDom, ToXmlBytes) {
    TDOMXMLParser p("<a x=\"1 &amp; 2\"><b/>t &lt;</a>");
    // An element holds one text apart from its children, so the text comes out ahead of b although
    // b came first in the source. Special characters are escaped again, and lines end in CR LF.
    EXPECT_EQ(p.rootElement().toXml(), "<a x=\"1 &amp; 2\">\r\nt &lt;<b />\r\n</a>\r\n");
    TElement e("e");
    e.text = "caf\xC3\xA9";
    // Characters beyond ASCII go out as their UTF-8 bytes, not as references.
    EXPECT_EQ(e.toXml(), "<e>\r\ncaf\xC3\xA9</e>\r\n");
}

TEST(XmlDom, ChunkedInputGivesTheSameTreeAtEverySplit) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE p [<!ENTITY x \"y\">]>"
        "<p a=\"1\" b='two words'><!-- note --><s n=\"1\"/>text one<![CDATA[<raw>]]>"
        "<s n=\"2\">caf\xC3\xA9</s></p>";
    const std::string whole = parseDump(doc);
    // Both ends count: at cut 0 the parser starts with nothing, and at the full size the callback
    // has nothing to add.
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
        std::size_t fed = cut;
        // The callback appends to the buffer and returns true, or returns false at the end of the
        // input. With "" as the stop name the whole document is read. Feeding single bytes also
        // breaks tags, the CDATA marks and the two bytes of the accented letter apart.
        auto p = TDOMXMLParser::CreatePartial(doc.substr(0, cut), "", [&](std::string& buf) {
            if (fed >= doc.size()) return false;
            buf += doc[fed++];  // one byte at a time
            return true;
        });
        ASSERT_EQ(dump(p->rootElement()), whole) << "cut at " << cut;
    }
}

TEST(XmlDom, PartialParseStopsAtTheFirstStartTagOnly) {
    int asked = 0;
    // The first text already holds the complete slide start tag, so the parse stops there with
    // slide still open and doesn't ask for more.
    auto p = TDOMXMLParser::CreatePartial("<pkg><title>T</title><slide n=\"1\">", "slide", [&](std::string& buf) {
        ++asked;
        buf += "never read</slide></pkg>";
        return true;
    });
    EXPECT_EQ(dump(p->rootElement()), "pkg(title{T} slide[n=1])");
    EXPECT_EQ(asked, 0);

    // Self-closing slide tags don't stop the parse, which goes on to the end and keeps both. The
    // callback relies on asked still being 0: the first call delivers the rest, the second reports
    // the end.
    auto q = TDOMXMLParser::CreatePartial("<pkg><slide n=\"1\"/><slide n=\"2\"/>", "slide", [&](std::string& buf) {
        if (asked++ > 0) return false;
        buf += "<title>end</title></pkg>";
        return true;
    });
    EXPECT_EQ(dump(q->rootElement()), "pkg(slide[n=1] slide[n=2] title{end})");
}

TEST(XmlDom, StructureAgreesWithXmllintOnAFixture) {
    // xmllint checks the fixture is well-formed; our tree keeps every element.
    const std::string doc = "<?xml version=\"1.0\"?><r><i k=\"a\">1</i><i k=\"b\"><j/></i></r>";
    // The process number in the name keeps test programs running at the same time from sharing the
    // file.
    std::string path = ::testing::TempDir() + "/xmldom_fixture_" + std::to_string(::getpid()) + ".xml";
    { std::ofstream(path) << doc; }
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    int rc = std::system(cmd.c_str());
    std::remove(path.c_str());
    // -1 means that no shell could be started, 127 is the shell's code for a command it can't
    // find; both skip the test instead of failing it.
    if (rc == -1 || WEXITSTATUS(rc) == 127) GTEST_SKIP() << "xmllint missing";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(parseDump(doc), "r(i[k=a]{1} i[k=b](j))");
}
