/*
 * Turns the XML of one package into a TVodPackage with its properties, links, categories, tags,
 * slides and visibility times. Both ways in, from a file or from a text, first derive the link
 * strings from path and settings, then parse, and end in readElements, which fills the fields and
 * calls readSlides. With skipToc3 set, packages over 32767 bytes are parsed only in part, in
 * chunks up to a cap. TLinkStrList holds values that may repeat under one name. The slide size and
 * the preview mark are settled last, because they depend on what was read before.
 */
#include "vodPackage.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "escaping.h"
#include "exceptions.h"
#include "fileStream.h"
#include "filePaths.h"
#include "integerText.h"
#include "jqFormat.h"
#include "textUtils.h"
#include "xmlDom.h"

namespace mosaro {

namespace {

// A package of exactly 32767 bytes is still read whole; one of 32768 is read in part if skipToc3
// is set.
constexpr std::uint64_t kWholeReadLimit = 32767;
constexpr std::size_t kChunkSize = 4096;
// Upper bound of what a partial read hands to the parser: 24 full chunks of 4096 bytes make 98304,
// and the chunk after them shrinks to 1696.
constexpr std::size_t kPartialBufferSize = 100000;

// Optional numbers are often missing, so this never goes through an exception.
std::int64_t toInt64Or(std::string_view text, std::int64_t fallback) { return integerOr(text, fallback); }

// Seconds with "." as the separator, whatever the locale.
double toSlideTime(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
    // from_chars accepts a minus sign but no plus sign, so "+1.5" is read as 1.5 only because of
    // this step.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    // from_chars also takes "inf" and "nan", which no time is; they would
    // reach the entries as texts that are not numbers.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value))
        throw ConvertError("'%s' is not a valid floating point value", text);
    return value;
}

// An element with a "value" attribute yields just its time, its XML and a URL; other elements fill
// the remaining fields too. A time that is not a number raises an exception before anything else
// is read.
TVodSlide readSlide(const TElement& e) {
    TVodSlide slide;
    slide.time = toSlideTime(e.getAttribute("time"));
    slide.xml = e.toXml();
    if (e.hasAttribute("value")) {
        slide.url = e.getOptionalAttribute("value");
        return slide;
    }
    slide.url = e.getOptionalAttribute("url");
    // The level is kept as the text that was written, and only when that text reads as a number
    // other than 0.
    const std::int64_t level = toInt64Or(e.getOptionalAttribute("level"), 0);
    if (level != 0) slide.level = e.getOptionalAttribute("level");
    slide.title = e.hasChild("title") ? e.getChildText("title") : e.getText();
    slide.description = e.getChildText("description");
    slide.keywords = e.getChildText("keywords");
    if (e.getOptionalAttribute("isJump") == "yes") slide.isJump = "yes";
    // A missing or malformed size becomes -1, which the width test in readSlides passes over.
    slide.width = static_cast<int>(toInt64Or(e.getOptionalAttribute("width"), -1));
    slide.height = static_cast<int>(toInt64Or(e.getOptionalAttribute("height"), -1));
    return slide;
}

std::int64_t timestampOf(const TElement& root, std::string_view child) {
    return strictToInt64(root.getChild(child).getAttribute("timestamp"));
}

}  // namespace

std::int64_t strictToInt64(std::string_view text) { return strictInteger<std::int64_t>(text); }

// ---- TLinkStrList -------------------------------------------------------------

void TLinkStrList::add(const std::string& key, const std::string& value) {
    // A list starts with its first value and grows at the end, so first gives the value that was
    // added earliest.
    if (auto* e = map_.find(key)) {
        e->value->push_back(value);
        return;
    }
    map_.put(key, std::make_unique<TStrList>(TStrList{value}));
}

std::string TLinkStrList::first(const std::string& key) const {
    const auto* e = map_.find(key);
    return e && !e->value->empty() ? e->value->front() : std::string();
}

// The list is copied, so a later add does not change what the caller holds; an unknown key gives
// an empty list.
TStrList TLinkStrList::all(const std::string& key) const {
    const auto* e = map_.find(key);
    return e ? *e->value : TStrList();
}

void TLinkStrList::setSingle(const std::string& key, const std::string& value) {
    // A fresh one-value list goes under the key, where add would extend the list already there.
    map_.put(key, std::make_unique<TStrList>(TStrList{value}));
}

void TLinkStrList::remove(const std::string& key) {
    // A key that is not in the map is left alone, so callers need not test for it first.
    if (map_.containsKey(key)) map_.remove(key);
}

// A key with one value gives a plain string, one with several an array: x under a, then y and z
// under b, become {"a": "x","b": ["y","z"]}. Readers of the JSON have to handle both forms.
std::string TLinkStrList::toJson() const {
    std::string out = "{";
    for (int i = 0; i < map_.count(); ++i) {
        if (i) out += ",";
        const TStrList& values = *map_.valueAt(i);
        out += "\"" + jsEscape(map_.keyAt(i)) + "\": ";
        if (values.size() == 1) {
            out += "\"" + jsEscape(values.front()) + "\"";
        } else {
            out += "[";
            for (std::size_t v = 0; v < values.size(); ++v) {
                if (v) out += ",";
                out += "\"" + jsEscape(values[v]) + "\"";
            }
            out += "]";
        }
    }
    return out + "}";
}

// ---- link strings ---------------------------------------------------------------

std::string packageFolderText(std::string_view relativePath) {
    // Cuts a four-character ending such as ".xml", then the last path part, so "news\a.xml" gives
    // "news". A path shorter than four characters gives an empty text, and one without a separator
    // gives its bare name.
    std::string p(relativePath.substr(0, relativePath.size() >= 4 ? relativePath.size() - 4 : 0));
    for (char& c : p)
        if (c == '\\') c = '/';
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(0, slash);
}

std::string expandLinkString(const std::string& linkString, const std::string& path, const TContentSettings& settings) {
    // The separator after "content" follows the path's own style: "news\a" becomes
    // "content\news\a" and "news/a" becomes "content/news/a".
    const std::string realPath = (path.find('\\') != std::string::npos ? "content\\" : "content/") + path;
    std::string out = linkString;
    auto replace = [&](std::string_view name, const std::string& value) {
        out = wideStringReplace(out, name, value, rfReplaceAll);
    };
    replace("%server%", settings.serverAddress.empty() ? std::string("127.0.0.1") : settings.serverAddress);
    replace("%port%", std::to_string(settings.port));
    replace("%videopath%", path);
    replace("%documentpath%", path);
    replace("%realvideopath%", realPath);
    replace("%realdocumentpath%", realPath);
    return out;
}

void TVodPackage::setLinkStrings() {
    std::string p = relativePath.substr(0, relativePath.size() >= 4 ? relativePath.size() - 4 : 0);
    for (char& c : p)
        if (c == '\\') c = '/';
    const TContentSettings& s = *settings_;
    std::string videoPath;
    // A backslash in the configured video link marks a file path and not a URL, so the package
    // path gets backslashes and stays unencoded.
    if (s.videoLinkString.find('\\') != std::string::npos) {
        videoPath = p;
        for (char& c : videoPath)
            if (c == '/') c = '\\';
    } else {
        videoPath = urlEncodePathName(p);
    }
    videoLink = expandLinkString(s.videoLinkString, videoPath, s);
    // For "news\a.xml" this is "news/a.files/"; the slash at the end is part of what the
    // placeholders receive.
    const std::string documentPath = urlEncodePathName(p) + ".files/";
    documentLink = expandLinkString(s.documentLinkString, documentPath, s);
    v3DocumentLink = expandLinkString(s.v3DocumentLinkString, documentPath, s);
    podcastLink = expandLinkString(s.podcastLinkString, documentPath, s);
}

// ---- construction -----------------------------------------------------------------

TVodPackage::TVodPackage(FromText, const std::string& path, TContentSettingsPtr settings)
    : relativePath(path), folder(packageFolderText(path)), settings_(std::move(settings)) {
    // Reads relativePath and settings_, so it can run only once the initializers have set both.
    setLinkStrings();
}

TVodPackage::TVodPackage(const std::string& path, TContentSettingsPtr settings)
    : TVodPackage(FromText{}, path, std::move(settings)) {
    // The links are ready by now; an exception from here means that the caller gets no package at
    // all.
    readFile();
}

std::unique_ptr<TVodPackage> TVodPackage::fromText(const std::string& path, std::string text,
                                                   TContentSettingsPtr settings) {
    std::unique_ptr<TVodPackage> p(new TVodPackage(FromText{}, path, std::move(settings)));
    // The same choice as in readFile, made by the size of the text, so that a package is treated
    // alike from either source.
    const bool partial = text.size() > kWholeReadLimit && p->settings_->skipToc3;
    p->load(std::move(text), partial);
    return p;
}

void TVodPackage::readFile() {
    auto file = TJQFileStream::CreateForReading(settings_->contentFolder + packageKeyToPath(relativePath));
    const std::int64_t size = file->size();
    if (static_cast<std::uint64_t>(size) > kWholeReadLimit && settings_->skipToc3) {
        // Only the head up to the first slide is needed; large files are
        // mostly slides.
        std::string head(kChunkSize, '\0');
        // The read may return less than a chunk, so head is cut to what arrived; otherwise the
        // zero bytes behind it would reach the parser as text.
        head.resize(static_cast<std::size_t>(file->read(head.data(), static_cast<std::int64_t>(kChunkSize))));
        std::size_t total = head.size();
        XmlMoreData more = [&file, &total](std::string& buffer) {
            if (total >= kPartialBufferSize || file->isClosed()) return false;
            std::string chunk(std::min(kChunkSize, kPartialBufferSize - total), '\0');
            const auto got = file->read(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            if (got <= 0) return false;
            buffer.append(chunk, 0, static_cast<std::size_t>(got));
            total += static_cast<std::size_t>(got);
            return true;
        };
        // The parser pulls further chunks through more, which refers to file and total, so the
        // file may be closed only after this call.
        auto dom = TDOMXMLParser::CreatePartial(std::move(head), "slide", more);
        file->close();
        if (!dom->root) throw XMLException("Could not create DOM: invalid XML");
        readElements(*dom->root);
    } else {
        std::string text = file->readAll();
        file->close();
        load(std::move(text), false);
    }
}

void TVodPackage::load(std::string text, bool partial) {
    if (partial) {
        std::string head = text.substr(0, std::min(text.size(), kPartialBufferSize));
        // pos counts how much of head has been handed over: the first chunk goes in directly, the
        // rest through more.
        std::size_t pos = std::min(head.size(), kChunkSize);
        std::string first = head.substr(0, pos);
        XmlMoreData more = [&head, &pos](std::string& buffer) {
            if (pos >= head.size()) return false;
            const std::size_t n = std::min(kChunkSize, head.size() - pos);
            buffer.append(head, pos, n);
            pos += n;
            return true;
        };
        auto dom = TDOMXMLParser::CreatePartial(std::move(first), "slide", more);
        if (!dom->root) throw XMLException("Could not create DOM: invalid XML");
        readElements(*dom->root);
    } else {
        TDOMXMLParser dom(std::move(text));
        if (!dom.root) throw XMLException("Could not create DOM: invalid XML");
        readElements(*dom.root);
    }
}

// The slides (up to the first non-jump one, or none before chapters, when
// version 3 is off) and the chapters; true when a slide gave the slide size.
bool TVodPackage::readSlides(const TElement& root) {
    const TContentSettings& s = *settings_;
    bool gotWidth = false;
    // With skipToc3 on, chapters take the place of the slides, so the loop below stores no slide
    // when there are any.
    const bool hasChapters = root.hasChild("chapters");
    if (root.hasChild("slides")) {
        const TElement& list = root.getChild("slides");
        if (list.getOptionalAttribute("allJump") == "yes") allJump = "yes";
        for (const auto& e : list.children) {
            TVodSlide slide;
            try {
                slide = readSlide(*e);
            } catch (const Exception&) {
                // A slide that cannot be read ends the list; those before it are kept.
                break;
            }
            // The size and hasSlides are taken before the skipToc3 test, so a slide that is then
            // not stored still supplies them.
            if (!gotWidth && slide.width > 0) {
                gotWidth = true;
                slideWidth = slide.width;
                slideHeight = slide.height;
            }
            if (!slide.url.empty()) hasSlides = true;
            if (s.skipToc3 && (hasChapters || slide.isJump != "yes")) break;
            slides.push_back(std::move(slide));
        }
    }
    // Chapters go through the same readSlide and end up in slides, but their isJump is not tested
    // and their sizes do not count as the slide size.
    if (s.skipToc3 && hasChapters)
        for (const auto& e : root.getChild("chapters").children) {
            TVodSlide slide;
            try {
                slide = readSlide(*e);
            } catch (const Exception&) {
                break;
            }
            if (!slide.url.empty()) hasSlides = true;
            slides.push_back(std::move(slide));
        }
    return gotWidth;
}

void TVodPackage::readElements(const TElement& root) {
    const TContentSettings& s = *settings_;
    pid = root.getAttribute("pid");
    const std::int64_t length = strictToInt64(root.getAttribute("length"));
    properties.put("length", std::to_string(length));
    // The length is in seconds: 3725 gives 01:02:05. Hours do not wrap at a day, so 360000 gives
    // 100:00:00.
    properties.put("length-str", jqFormat("%0.2d:%0.2d:%0.2d", length / 3600, (length / 60) % 60, length % 60));
    properties.put("hascontent", "yes");

    creationTime =
        root.hasChild("creationdate") ? timestampOf(root, "creationdate") : timestampOf(root, "lastmodified");
    if (root.hasChild("embargodate")) embargoTime = timestampOf(root, "embargodate");
    if (root.hasChild("expirydate")) expiryTime = timestampOf(root, "expirydate");
    // The attribute's presence is enough to hide the package; its value is not read.
    hidden = root.hasAttribute("hidden");
    if (root.hasAttribute("contenttype")) properties.put("contenttype", root.getOptionalAttribute("contenttype"));

    if (root.hasChild("links"))
        for (const auto& a : root.getChild("links").children) links.put(a->getAttribute("href"), a->getText());
    if (root.hasChild("categories"))
        for (const auto& c : root.getChild("categories").children) {
            const std::string& name = c->getAttribute("name");
            // Names that begin with "cx" are left out, here and in the extended data below.
            if (!startsWith(name, "cx")) categories.add(name, c->getText());
        }

    // Has to run before the size fallback further down, which must know whether a slide gave a
    // size.
    const bool gotWidth = readSlides(root);

    // A tags element rules out the keywords, even when all its tags are blank.
    if (root.hasChild("tags")) {
        for (const auto& t : root.getChild("tags").children) {
            std::string tag = trimText(t->getText());
            if (!tag.empty()) tags.push_back(std::move(tag));
        }
    } else if (root.hasChild("keywords")) {
        properties.put("keywords", root.getChildText("keywords"));
    }
    for (const char* name : {"title", "comment", "longdescription", "author", "email", "copyright"})
        properties.put(name, root.getChildText(name));
    if (root.hasChild("extendeddata"))
        for (const auto& d : root.getChild("extendeddata").children) {
            const std::string& name = d->getAttribute("name");
            if (startsWith(name, "cx")) continue;
            extendedData.add(name, d->getText());
            if (name == "copyright") properties.put("copyright", d->getText());
        }

    if (!gotWidth) {
        // Without a size from a slide, the extended data decides, and 800 by 600 applies only if
        // it has no slideWidth. A slideWidth that is not a number gives 0, not 800.
        if (extendedData.containsKey("slideWidth")) {
            slideWidth = static_cast<int>(toInt64Or(extendedData.first("slideWidth"), 0));
            slideHeight = static_cast<int>(toInt64Or(extendedData.first("slideHeight"), 0));
        } else {
            slideWidth = 800;
            slideHeight = 600;
        }
    }

    // The disk is asked for a preview picture only when the package itself names no previews and a
    // content folder is set.
    bool preview = toInt64Or(extendedData.first("numPreviews"), 0) != 0;
    if (!preview && !s.contentFolder.empty()) {
        const auto dot = relativePath.rfind('.');
        // For "news\a.xml" this is "news\a.files\preview.jpg", still in key form until
        // packageKeyToPath converts it.
        const std::string companion = relativePath.substr(0, dot) + ".files\\preview.jpg";
        preview = fileExistsLongPath(s.contentFolder + packageKeyToPath(companion));
    }
    if (preview) extendedData.setSingle("hasPreview", "1");
}

// ---- visibility and details ------------------------------------------------------

bool TVodPackage::isVisible(LocalUnixMillis now) const {
    if (hidden) return false;
    // Both limits belong to the visible span: with an embargo of 1000 and an expiry of 2000, the
    // package shows from 1000 up to and including 2000. An expiry of 0 means that it does not
    // expire.
    if (now.value < embargoTime) return false;
    if (expiryTime == 0) return true;
    return now.value <= expiryTime;
}

void TVodPackage::fillDetails(TSimplePackageDetails& details) const {
    details.pid = pid;
    details.title = property("title");
    details.comment = property("comment");
    // readElements stored the length as text; here it becomes a number again, or 0 when there is
    // none.
    details.length = toInt64Or(property("length"), 0);
    details.creationTime = creationTime;
}

}  // namespace mosaro
