/*
 * Builds the XML text of one package in three versions by appending to a string, field by field.
 * Free text goes through the escaping helpers, while the media links are wrapped in CDATA
 * sections. The versions differ in how they treat links: version 1 decodes percent escapes,
 * versions 2 and 3 write them as they are. Nothing is stored here, and a failure such as a slide
 * time out of range leaves as an exception, so the caller gets a whole entry or none.
 */
#include "tocEntries.h"

#include "codePage1252.h"
#include "escaping.h"
#include "jqFormat.h"
#include "timeUtils.h"
#include "vodPackage.h"

namespace mosaro {

namespace {

std::string esc(std::string_view text) { return htmlEscapeText(text, false); }
std::string escAscii(std::string_view text) { return htmlEscapeText(text, true); }
// Whole seconds, truncated; a time beyond the integer range fails the entry
// instead of converting out of range.
long long slideSeconds(double t) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well. The bound lies just below the largest 64-bit value, about 9.22e18. Within it the cast
    // drops the fraction: 12.9 gives 12.
    if (!(t > -9.2e18 && t < 9.2e18)) throw ConvertError("Slide time %f is out of range", t);
    return static_cast<long long>(t);
}

}  // namespace

std::string tocDateText(std::int64_t localMillis) {
    // The integer division drops the milliseconds, so 1999 is shown as second 1.
    return formatUnixTime(LocalUnixSecs(localMillis / 1000), "", "", " ");
}

std::string cdata(std::string_view text) {
    std::string out = "<![CDATA[";
    std::size_t from = 0;
    // The cut falls between the brackets and the closing angle sign, so neither section contains
    // the full terminator. For the text a]]>b the first section holds a]] and the second holds >b;
    // a parser joins them to the old text again. Going on at the angle sign means the same
    // terminator is not found twice.
    for (std::size_t at; (at = text.find("]]>", from)) != std::string_view::npos; from = at + 2) {
        out.append(text, from, at + 2 - from);
        out += "]]><![CDATA[";
    }
    out.append(text, from);
    return out + "]]>";
}

std::string renderV1Entry(const TVodPackage& p) {
    std::string out = jqFormat("<video pid=\"%s\" sid=\"%u\" length=\"%s\" hascontent=\"yes\">", esc(p.pid),
                               p.serviceId, p.property("length"));
    out += jqFormat("    <creationdate timestamp=\"%u\" />", p.creationTime);
    out += jqFormat("    <!-- creation date %s -->", tocDateText(p.creationTime));
    out += "    <include value=\"replace\" />";
    // The text is escaped and then wrapped in CDATA, where a parser resolves no entities, so a
    // reader of version 1 receives the still escaped text and has to unescape it itself. Version 2
    // only escapes.
    out += "    <title>" + cdata(esc(p.property("title"))) + "</title>";
    out += "    <comment>" + cdata(esc(p.property("comment"))) + "</comment>";
    out += "    <extendeddata>";
    out += "        <data name=\"copyright\">" + cdata(esc(p.property("copyright"))) + "</data>";
    out += "    </extendeddata>";
    if (!p.slides.empty()) {
        out += "    <slides>";
        // The address is decoded first and escaped second, because decoding can bring out an
        // ampersand or a quote that would break the attribute.
        for (const TVodSlide& s : p.slides)
            out += jqFormat("        <slide time=\"%d\" param=\"QuorvianSHTTP\" value=\"%s\" />\r\n",
                            slideSeconds(s.time), esc(urlDecode(s.url)));
        out += "</slides>";
    }
    // Decoding comes before the code page conversion so that the conversion works on the real
    // characters and not on their percent escapes.
    out += "\r\n    <mms>" + cdata(toCp1252(urlDecode(p.videoLink))) + "</mms>";
    // The folder name is joined without a separator, so documentLink has to end with a slash of
    // its own.
    if (!p.documentLink.empty())
        out += "\r\n    <http>" + cdata(toCp1252(urlDecode(p.documentLink + "www_res/"))) + "</http>";
    return out + "</video>";
}

std::string renderV2Entry(const TVodPackage& p) {
    std::string out =
        jqFormat("<video pid=\"%s\" lengthsecs=\"%s\" hascontent=\"%s\">\r\n", esc(p.pid), p.property("length"), "yes");
    // The attribute carries the full millisecond value, the element's text the same time cut to
    // seconds.
    out += jqFormat("    <lastmodified timestamp=\"%u\">%s</lastmodified>\r\n", p.creationTime,
                    tocDateText(p.creationTime));
    out += "    <title>" + esc(p.property("title")) + "</title>\r\n";
    out += "    <comment>" + esc(p.property("comment")) + "</comment>\r\n";
    // Left out when the package has no such property, whereas version 3 writes an empty element.
    if (p.hasProperty("copyright")) out += "    <copyright>" + esc(p.property("copyright")) + "</copyright>\r\n";
    for (const TVodSlide& s : p.slides)
        out += jqFormat("    <slide time=\"%d\" url=\"%s\">%s</slide>\r\n", slideSeconds(s.time), esc(s.url),
                        esc(s.title));
    out += "    <script></script>\r\n";
    if (p.hasProperty("keywords")) out += "    <keywords>" + esc(p.property("keywords")) + "</keywords>\r\n";
    out += "    <mms>" + cdata(toCp1252(p.videoLink)) + "</mms>\r\n";
    if (!p.documentLink.empty()) out += "\r\n    <http>" + cdata(p.documentLink) + "</http>\r\n";
    return out + "</video>\r\n\r\n";
}

std::string renderV3Entry(const TVodPackage& p) {
    std::string out = jqFormat("<video pid=\"%s\" lengthsecs=\"%s\" %s>\r\n", esc(p.pid), p.property("length"),
                               std::string(p.hidden ? "hidden=\"yes\"" : ""));
    out += jqFormat("    <lastmodified timestamp=\"%u\">%s</lastmodified>\r\n", p.creationTime,
                    tocDateText(p.creationTime));
    // A time of 0 stands for no embargo, and likewise for no expiry below, and drops the element.
    if (p.embargoTime != 0)
        out += jqFormat("    <embargodate timestamp=\"%u\">%s</embargodate>\r\n", p.embargoTime,
                        tocDateText(p.embargoTime));
    if (p.expiryTime != 0)
        out +=
            jqFormat("    <expirydate timestamp=\"%u\">%s</expirydate>\r\n", p.expiryTime, tocDateText(p.expiryTime));
    out += "    <title>" + escAscii(p.property("title")) + "</title>\r\n";
    out += "    <comment>" + escAscii(p.property("comment")) + "</comment>\r\n";
    out += "    <copyright>" + esc(p.property("copyright")) + "</copyright>\r\n";
    out += "    <longdescription>" + esc(p.property("longdescription")) + "</longdescription>\r\n";
    out += "    <author>" + esc(p.property("author")) + "</author>\r\n";
    out += "    <email>" + esc(p.property("email")) + "</email>\r\n";
    out += "<links>\r\n";
    for (const auto& link : p.links) out += jqFormat("    <a href=\"%s\">%s</a>\r\n", esc(link.key), esc(link.value));
    out += "</links>\r\n";
    out += "<slides" + std::string(p.allJump == "yes" ? xmlAttribute("allJump", "yes") : "") + ">\r\n";
    // The slide's ready-made XML is copied as it stands, so it must already be escaped.
    // slideSeconds is not called here: a slide time that fails versions 1 and 2 does not fail this
    // one.
    for (const TVodSlide& s : p.slides) out += s.xml;
    out += "</slides>\r\n";
    out += "<categories>\r\n";
    // A key can hold several values and each gets its own element: one key with two values gives
    // two category elements of the same name.
    for (int i = 0; i < p.categories.count(); ++i)
        for (const std::string& v : p.categories.valuesAt(i))
            out += jqFormat("    <category name=\"%s\">%s</category>\r\n", esc(p.categories.keyAt(i)), esc(v));
    out += "</categories>\r\n";
    if (p.hasProperty("keywords")) out += "    <keywords>" + esc(p.property("keywords")) + "</keywords>\r\n";
    out += "    <mms>" + cdata(p.videoLink) + "</mms>\r\n";
    if (!p.documentLink.empty()) out += "\r\n    <http>" + cdata(p.v3DocumentLink) + "</http>\r\n";
    // Unlike links, slides and categories, which appear even when empty, this block is dropped as
    // a whole.
    if (!p.extendedData.isEmpty()) {
        out += "<extendeddata>\r\n";
        for (int i = 0; i < p.extendedData.count(); ++i)
            for (const std::string& v : p.extendedData.valuesAt(i))
                out += jqFormat("    <data name=\"%s\">%s</data>\r\n", esc(p.extendedData.keyAt(i)), esc(v));
        out += "</extendeddata>\r\n";
    }
    return out + "</video>\r\n\r\n";
}

}  // namespace mosaro
