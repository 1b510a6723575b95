/*
 * Turns packages into JSON text in two steps: renderV4Entry writes one package as one object, and
 * buildFolderTexts joins the entries held in v4Entry into one comma-separated text per folder. The
 * joined text has no enclosing brackets. Visibility is tested only while joining, so an entry does
 * not depend on the current time.
 */
#include "jsonTocDialects.h"

#include <cstdint>
#include <unordered_map>

#include "escaping.h"
#include "integerText.h"
#include "jqFormat.h"
#include "textUtils.h"

namespace mosaro {

namespace {

std::string js(std::string_view text) { return jsEscape(text); }

// A number outside the integer range is no integer either, not a wrapped one.
int intOr0(const std::string& text) { return integerOr0<std::int32_t>(text); }

// Serves both the "chapters" and the "jumpPoints" list, so a titled slide that is also a jump
// point appears in both.
std::string chapterObject(const TVodSlide& s) {
    return jqFormat(
        "{\"title\": \"%s\", \"keywords\":\"%s\", \"description\":\"%s\", \"level\":%d, \"isJump\":\"%s\", "
        "\"time\":%.3f}",
        js(s.title), js(s.keywords), js(s.description), s.level.empty() ? 0 : intOr0(s.level), s.isJump, s.time);
}

}  // namespace

TSortedTitle splitSortNumber(std::string_view title) {
    std::size_t digits = 0;
    while (digits < title.size() && title[digits] >= '0' && title[digits] <= '9') ++digits;
    // For "12) Welcome" digits is 2, title[2] is the bracket, and the text after it is trimmed.
    // "12 Welcome" and ") Welcome" fail this test, and a number readInteger rejects falls through
    // too, so the title then stays whole.
    if (digits > 0 && digits < title.size() && title[digits] == ')') {
        if (const auto number = readInteger<int>(title.substr(0, digits), kPlainInteger))
            return {*number, trimText(title.substr(digits + 1))};
    }
    // The largest 32-bit value puts titles without a number after the numbered ones in an
    // ascending sort.
    return {2147483647, std::string(title)};
}

std::string renderV4Entry(const TVodPackage& p) {
    const TSortedTitle title = splitSortNumber(p.property("title"));
    // The pid lands in a JSON string like every other text.
    std::string out = jqFormat("{\"pid\": \"%s\", \"length\":\"%s\", \"lastmodified\": %u, ", js(p.pid),
                               p.property("length"), p.creationTime);
    out += jqFormat("\"embargo\": %u, \"expiry\": %u, ", p.embargoTime, p.expiryTime);
    if (p.hidden) out += "\"hidden\": true, ";
    out += jqFormat(
        "\"title\": \"%s\", \"comment\": \"%s\", \"sort\":%d, \"copyright\": \"%s\", \"longdescription\": \"%s\",",
        js(title.title), js(p.property("comment")), title.sort, js(p.property("copyright")),
        js(p.property("longdescription")));
    // "news/a.xml" becomes "news/a"; without a dot rfind gives npos and substr keeps the whole
    // path.
    const auto dot = p.relativePath.rfind('.');
    out += jqFormat("\"author\": \"%s\", \"email\": \"%s\", \"folder\": \"%s\", \"filename\": \"%s\", \"links\": [",
                    js(p.property("author")), js(p.property("email")), js(p.folder), js(p.relativePath.substr(0, dot)));
    bool first = true;
    for (const auto& link : p.links) {
        if (!first) out += ",";
        first = false;
        out += jqFormat("{\"href\":\"%s\", \"text\":\"%s\"}", js(link.key), js(link.value));
    }
    out += "], \"categories\": " + p.categories.toJson() + ",";
    if (p.hasProperty("keywords")) out += jqFormat("\"keywords\": \"%s\",\r\n", js(p.property("keywords")));
    out += "\"tags\": [";
    for (std::size_t i = 0; i < p.tags.size(); ++i) out += (i ? ",\"" : "\"") + js(p.tags[i]) + "\"";
    out += "],\r\n";
    out += " \"chapters\": [";
    first = true;
    for (const TVodSlide& s : p.slides) {
        // Slides are skipped here, so the comma depends on the first flag and not on the position
        // in the list; otherwise a skipped first slide would leave a leading comma.
        if (s.title.empty()) continue;
        if (!first) out += ",";
        first = false;
        out += chapterObject(s);
    }
    out += "], \"jumpPoints\": [";
    first = true;
    for (const TVodSlide& s : p.slides) {
        if (s.isJump != "yes") continue;
        if (!first) out += ",";
        first = false;
        out += chapterObject(s);
    }
    out += jqFormat("], \"hasSlides\": %s, \"slideWidth\": %d, \"slideHeight\": %d, \r\n",
                    std::string(boolToText(p.hasSlides)), p.slideWidth, p.slideHeight);
    if (p.categories.containsKey("jq:liveLinkUrl")) out += "\"isLive\": \"Announce\", ";
    if (p.categories.containsKey("featured"))
        out += jqFormat("\"featured\": %d, ", intOr0(p.categories.first("featured")));
    // The optional parts above end with a comma, which is valid JSON only because this member
    // follows them unconditionally.
    out += "\"extendedData\": " + p.extendedData.toJson() + "}";
    return out;
}

std::vector<std::pair<std::string, std::string>> buildFolderTexts(const std::vector<TVodPackagePtr>& packages,
                                                                  LocalUnixMillis now) {
    std::vector<std::pair<std::string, std::string>> texts;
    std::unordered_map<std::string, std::size_t> index;
    for (const TVodPackagePtr& p : packages) {
        // An empty entry must be left out, since joining it would put two commas in a row.
        if (!p->isVisible(now) || p->v4Entry.empty()) continue;
        // The index holds positions, not references, because texts may move its strings as it
        // grows. Folders A, B, A give position 0 to A with two entries and position 1 to B.
        auto [it, added] = index.emplace(p->folder, texts.size());
        if (added) {
            texts.emplace_back(p->folder, p->v4Entry);
        } else {
            std::string& text = texts[it->second].second;
            text += ",\r\n";
            text += p->v4Entry;
        }
    }
    if (texts.empty()) texts.emplace_back(std::string(), std::string());
    return texts;
}

}  // namespace mosaro
