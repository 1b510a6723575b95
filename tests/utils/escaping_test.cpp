/*
 * Checks the text escaping functions for URLs, JavaScript, HTML, file names, CSV and command
 * arguments, and the decoders for URLs and HTML entities. Tables of input and expected output fix
 * the exact spelling of each form. Where python3 has a parser for the format, escaped text is also
 * sent through it and compared with what went in. Those texts travel to and from python as hex
 * digits, so neither the shell nor line breaks can change them.
 */
#include "escaping.h"

#include "utf8Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandOutput.h"

using namespace mosaro;
using mosaro::testing::commandOutputLines;
using mosaro::testing::hexOf;

namespace {

const std::string kEAcute = "\xC3\xA9";
const std::string kZhong = "\xE4\xB8\xAD";     // U+4E2D
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600
// Mixes the controls the HTML forms keep (TAB, LF, CR) with two they drop (1 and 31), and adds
// 127, which they keep.
const std::string kControls = std::string("a\x01\tb\n\x1F\rc\x7F", 9);

// Runs a python3 snippet over hex-encoded inputs; one hex-encoded UTF-8
// answer a line.
std::vector<std::string> pythonMap(const std::string& expr, const std::vector<std::string>& inputs) {
    // The expression sees each input as the decoded string s. It stands inside a single-quoted
    // shell argument, so it must not contain a single quote itself.
    std::string cmd =
        "python3 -c 'import sys,html,json\nfor h in sys.argv[1:]:\n  s=bytes.fromhex(h[1:]).decode()\n  print((" +
        expr + ").encode().hex())'";
    // The "x" in front keeps an empty input visible as an argument. The snippet cuts it off again
    // with h[1:].
    for (const auto& in : inputs) cmd += " x" + hexOf(in);
    std::vector<std::string> out;
    // If python stops early there are fewer answers than inputs, so callers compare the sizes
    // before they index.
    for (const std::string& h : commandOutputLines(cmd)) {
        std::string bytes;
        for (std::size_t k = 0; k + 1 < h.size(); k += 2)
            bytes += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
        out.push_back(bytes);
    }
    return out;
}

}  // namespace

TEST(Escaping, EncodingTable) {
    using Fn = std::string (*)(std::string_view);
    struct Row {
        const char* name;
        Fn fn;
        std::string in, want;
    };
    // These lambdas fix the second argument so that the functions fit the table's one-argument
    // pointer type. They capture nothing, which is what allows the conversion.
    const Fn ascii = [](std::string_view s) { return htmlEscapeText(s, true); };
    const Fn fileNonAscii = [](std::string_view s) { return escapeFileName(s, true); };
    const Fn file = [](std::string_view s) { return escapeFileName(s, false); };
    // The same emoji shows how the forms differ: four UTF-8 bytes in a URL, two surrogates in
    // JavaScript and in a file name, one code point in HTML. File names also escape "$", their own
    // prefix, as $24, so an escape cannot be confused with plain text.
    const std::vector<Row> rows = {
        {"url", urlEncode, "a b&c" + kEAcute, "a%20b%26c%C3%A9"},
        {"url", urlEncode, "x'+\\%" + kGrin, "x%27%2B%5C%25%F0%9F%98%80"},
        {"url", urlEncode, "\"<>#?/:=", "\"<>#?/:="},
        {"url", urlEncode, kControls, "a%01%09b%0A%1F%0Dc\x7F"},
        {"urlPathName", urlEncodePathName, "a \"<b>\"#1?.mp4", "a%20%22%3Cb%3E%22%231%3F.mp4"},
        {"urlPathName", urlEncodePathName, "Inbox/" + kEAcute, "Inbox/%C3%A9"},
        {"js", jsEscape, "\"", "\\u0022"},
        {"js", jsEscape, "\n", "\\u000a"},
        {"js", jsEscape, "it's \\ " + kEAcute + kGrin, "it\\u0027s \\u005c \\u00e9\\ud83d\\ude00"},
        {"js", jsEscape, "</script>", "</script>"},
        {"file", file, "a:b", "a$3ab"},
        {"file", file, "x\"|#$%&*/:<=>?\\y" + kZhong, "x$22$7c$23$24$25$26$2a$2f$3a$3c$3d$3e$3f$5cy" + kZhong},
        {"fileNonAscii", fileNonAscii, kZhong + kGrin + "\x01", "$4e2d$d83d$de00$01"},
        {"html", htmlEscape, "<x>", "&lt;x&gt;"},
        {"html", htmlEscape, "a&b \"q\" 'a' " + kEAcute, "a&amp;b &quot;q&quot; 'a' " + kEAcute},
        {"html", htmlEscape, kControls, std::string("a\tb\n\rc\x7F")},
        {"htmlAscii", ascii, kEAcute, "&#xe9;"},
        {"htmlAscii", ascii, kZhong + kGrin, "&#x4e2d;&#x1f600;"},
        {"htmlAscii", ascii,
         "\x80"
         "z",
         "&#xfffd;z"},  // invalid UTF-8 becomes U+FFFD
        {"htmlId", htmlIdText, "a/b c<d>", "a_b_c&lt;d&gt;"},
        {"csv", csvQuote, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"csv", csvQuote, "", "\"\""},
        {"cmd", quoteCommandArg, "a \"b\"", "\"a \\\"b\\\"\""},
    };
    for (const auto& r : rows) EXPECT_EQ(r.fn(r.in), r.want) << r.name << ": " << r.in;
    // The attribute brings its own leading space, and an empty value yields nothing at all, so
    // results can be appended to a tag as they are.
    EXPECT_EQ(xmlAttribute("title", "a<b"), " title=\"a&lt;b\"");
    EXPECT_EQ(xmlAttribute("title", ""), "");
    // Only the low byte of each unit is kept: U+4E2D becomes 0x2D.
    EXPECT_EQ(wideToBytes(u"A\u00E9\u4E2D"), "A\xE9\x2D");
}

TEST(Escaping, EscapeCharsSetAndDelete) {
    // Only the listed "b" is replaced, by its code 0x62. With the flag false the accented letter
    // passes through.
    const auto out = escapeChars("ab\x7F" + kEAcute, "b", false, percentEscapeChar);
    EXPECT_EQ(out, "a%62\x7F" + kEAcute);  // 127 is never replaced
    EXPECT_EQ(escapeChars("", "a", true, percentEscapeChar), "");
}

// What python reads back is the text that went in.
TEST(Escaping, OutputsParseBackInPython) {
    const std::vector<std::string> texts = {"plain",   "a\"b'c\\d",      kEAcute + kZhong + kGrin,
                                            kControls, "</script>&amp;", "tab\there"};
    std::vector<std::string> jsons, htmls, asciis, expected;
    for (const auto& t : texts) {
        // jsEscape returns only the inside of a literal, so the quotes are added to make it a JSON
        // string.
        jsons.push_back("\"" + jsEscape(t) + "\"");
        htmls.push_back(htmlEscape(t));
        asciis.push_back(htmlEscapeText(t, true));
    }
    const auto fromJson = pythonMap("json.loads(s)", jsons);
    const auto fromHtml = pythonMap("html.unescape(s)", htmls);
    const auto fromAscii = pythonMap("html.unescape(s)", asciis);
    // The loop below indexes all three lists by the position in texts, so a short answer has to
    // end the test here.
    ASSERT_EQ(fromJson.size(), texts.size());
    ASSERT_EQ(fromHtml.size(), texts.size());
    ASSERT_EQ(fromAscii.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(fromJson[i], texts[i]) << jsons[i];
        // The HTML forms drop the C0 controls other than TAB, LF, CR.
        std::string kept;
        for (char c : texts[i])
            if (static_cast<unsigned char>(c) >= 32 || c == '\t' || c == '\n' || c == '\r') kept += c;
        EXPECT_EQ(fromHtml[i], kept) << htmls[i];
        EXPECT_EQ(fromAscii[i], kept) << asciis[i];
        // In this form every character above 127 must have become an entity.
        for (unsigned char c : asciis[i]) EXPECT_LT(c, 128) << asciis[i];
    }
}

// Both %XX bytes and %uXXXX units are decoded. A pair of %u surrogates joins into one character,
// while a lone one becomes U+FFFD. An incomplete escape is copied as it stands, and "+" is not
// turned into a space.
TEST(Escaping, UrlDecodeTable) {
    struct Row {
        std::string in, want;
    } rows[] = {
        {"%c3%a9", kEAcute},
        {"%u00e9", kEAcute},
        {"%ud83d%ude00", kGrin},
        {"%ud83d", "\xEF\xBF\xBD"},  // lone surrogate
        {"a%", "a%"},
        {"a%4", "a%4"},
        {"%41%u", "A%u"},
        {"a+b", "a+b"},
        {"%zz%41", "%zzA"},       // an escape that does not parse stays as it is
        {"%c3", "\xEF\xBF\xBD"},  // invalid UTF-8 after decoding
        {"a%00b", "a"},           // a decoded NUL ends the text
        {"%2e%2E/%2f",
         "../"
         "/"},
        {kEAcute + "%20x", kEAcute + " x"},
        {kEAcute + "%u0020x", kEAcute + " x"},
    };
    for (const auto& r : rows) EXPECT_EQ(urlDecode(r.in), r.want) << r.in;
    // The same decoder with "$" as its prefix: $u4e2d and $41 are decoded, and the last "$" has
    // nothing after it and stays.
    EXPECT_EQ(unescapeChars(u"$u4e2d$41$", u'$'), u"\u4E2DA$");
}

// What happens to an unknown name depends on its length: one character gives nothing, two to ten
// give a space, and more than ten leave the text untouched. Numbers that are no valid character,
// such as 0, a surrogate or one above 0x10FFFF, give U+FFFD.
TEST(Escaping, HtmlEntityDecodingTable) {
    struct Row {
        std::string in, want;
    } rows[] = {
        {"&lt;&#65;&#x42;&frac12;&zz;", "<AB\xC2\xBD "},
        {"&apos;&quot;&amp;&Agrave;&agrave;", "'\"&\xC3\x80\xC3\xA0"},
        {"&#x1F600;&#128512;", kGrin + kGrin},
        {"&#0;&#xD800;&#x110000;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a&b;", "a"},  // one-character name gives nothing
        {"Tom & Jerry; more", "Tom & Jerry; more"},
        {"R&D then x;", "R&D then x;"},
        {"&;&&amp;", "&;&&"},
        {"&abcdefghijk;", "&abcdefghijk;"},  // longer than ten characters
        {"&abcdefghij;", " "},               // ten characters, unknown
        {"end &", "end &"},
    };
    for (const auto& r : rows) EXPECT_EQ(decodeHtmlEntities(r.in), r.want) << r.in;
    // This function takes the name without "&" and ";". An empty name or a bare "#" gives an empty
    // result.
    EXPECT_EQ(htmlEntityChar(""), "");
    EXPECT_EQ(htmlEntityChar("#"), "");
    // A number with a wrong digit raises an error, unlike an unknown name, which is passed over.
    EXPECT_THROW(decodeHtmlEntities("&#x4g;"), ConvertError);
    EXPECT_THROW(decodeHtmlEntities("&#1a;"), ConvertError);
    EXPECT_THROW(htmlEntityChar("#x"), ConvertError);
}

TEST(Escaping, EntityDecodingAgreesWithPythonOnWellFormedText) {
    // Only known names and plain text are used, since the two decoders treat unknown names
    // differently. "&amp;amp;" checks that decoding happens once: it must give "&amp;".
    const std::vector<std::string> inputs = {"&lt;b&gt; &amp;amp; &#233;&#xe9;", "&hearts;&diams;&thetasym;&euro;",
                                             "x &#x4E2D; y &#128512;", "a & b"};
    const auto expected = pythonMap("html.unescape(s)", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(decodeHtmlEntities(inputs[i]), expected[i]) << inputs[i];
}

TEST(Escaping, EscapeBytesWritesEachChosenByteAsPrefixAndUpperCaseHex) {
    // The caller decides by a predicate which bytes are escaped. The space, 0x20, lies just
    // outside this one and stays.
    const auto controlsAndHigh = [](unsigned char c) { return c < 0x20 || c >= 0x7F; };
    EXPECT_EQ(escapeBytes(std::string("a\x01 \xC3\xA9\x7F", 6), "%", controlsAndHigh), "a%01 %C3%A9%7F");
    // The length is given because a plain literal would end at the NUL and produce an empty
    // string.
    EXPECT_EQ(escapeBytes(std::string("\0z", 2), "\\x", controlsAndHigh), "\\x00z");
    std::string out = "<";
    // Appends to what is already there, and an empty prefix leaves just the two digits.
    appendHexByte(out, "", 0xAB);
    EXPECT_EQ(out, "<AB");
}
