/*
 * Builds a tree of elements from XML text and offers lookups and serialisation on it. The parser
 * pulls parts from a TXmlTokenizer: a start tag attaches an element below the current one and
 * descends, an end tag climbs to the parent, and text goes to the current element. Parents own
 * their children, while the link back to the parent is a plain pointer, so references into the
 * tree last only as long as the tree does.
 */
#include "xmlDom.h"

#include "asciiCase.h"
#include "codePage1252.h"
#include "escaping.h"
#include "utf8Text.h"

namespace mosaro {

namespace {

// How decodeBytes reads raw bytes. Under Detect each string is judged by itself, not the document
// as a whole.
enum class TextCoding { Utf8, CodePage, Detect };

// Without a named encoding, text that is valid UTF-8 is taken as UTF-8; files
// written in the code page are almost never valid UTF-8, so they keep their
// meaning.
std::string decodeBytes(std::string_view raw, TextCoding coding) {
    switch (coding) {
        case TextCoding::Utf8:
            return sanitizeUtf8(raw);
        case TextCoding::CodePage:
            return fromCp1252(raw);
        case TextCoding::Detect:
            break;
    }
    // The bytes C3 A9 are valid UTF-8 and pass unchanged as é; a lone E9 is not valid, so it is
    // read from the code page, where it is é too.
    return isValidUtf8(raw) ? std::string(raw) : fromCp1252(raw);
}

}  // namespace

// ---- TElement ---------------------------------------------------------------

TElement::~TElement() {
    // Descendants move to a flat list before their parent dies, so each element destroyed here has
    // no children left and depth costs heap instead of stack.
    std::vector<std::unique_ptr<TElement>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<TElement> e = std::move(pending.back());
        pending.pop_back();
        for (auto& c : e->children) pending.push_back(std::move(c));
        e->children.clear();
    }
}

TElement& TElement::getChild(std::string_view childName) const {
    for (const auto& c : children)
        if (c->name == childName) return *c;
    throw MissingElementException("There is no child of %s named %s", name, std::string(childName));
}

bool TElement::hasChild(std::string_view childName) const {
    for (const auto& c : children)
        if (c->name == childName) return true;
    return false;
}

// A missing child and a child without text both give an empty string; hasChild tells them apart.
// With repeated names the first child counts.
std::string TElement::getChildText(std::string_view childName) const {
    for (const auto& c : children)
        if (c->name == childName) return c->text;
    return {};
}

// The reference points into attributes, so it must not be kept across a change to that list.
const std::string& TElement::getAttribute(std::string_view attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName) return a.second;
    throw MissingAttrException("Element %s missing attribute %s", name, std::string(attrName));
}

std::string TElement::getOptionalAttribute(std::string_view attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName) return a.second;
    return {};
}

bool TElement::hasAttribute(std::string_view attrName) const {
    for (const auto& a : attributes)
        if (a.first == attrName) return true;
    return false;
}

TElement& TElement::appendChild(std::unique_ptr<TElement> child) {
    child->parent = this;
    children.push_back(std::move(child));
    // The vector holds pointers, so this reference stays valid when later children make the vector
    // grow.
    return *children.back();
}

void TElement::putAttribute(std::string attrName, std::string value) {
    for (auto& a : attributes)
        if (a.first == attrName) {
            a.second = std::move(value);
            return;
        }
    attributes.emplace_back(std::move(attrName), std::move(value));
}

bool TElement::preservesSpace() const {
    // The nearest element that carries xml:space decides, so an inner "default" overrides an outer
    // "preserve".
    for (const TElement* e = this; e; e = e->parent)
        if (e->hasAttribute("xml:space")) return e->getOptionalAttribute("xml:space") == "preserve";
    return false;
}

void TElement::appendText(std::string_view raw) {
    std::string decoded = decodeHtmlEntities(raw);
    // Each part is trimmed by itself, so without preserved space "a <!-- x --> b" arrives as two
    // parts and becomes "ab".
    if (preservesSpace())
        text += decoded;
    else
        text += wideTrim(decoded);
}

std::string TElement::toXml() const {
    std::string out = "<" + name;
    for (const auto& a : attributes) out += " " + a.first + "=\"" + htmlEscapeText(a.second, false) + "\"";
    if (children.empty() && text.empty()) return out + " />\r\n";
    out += ">\r\n";
    // An element's text is one string written ahead of its children, so text that stood between
    // child elements does not return to its place.
    out += htmlEscapeText(text, false);
    // Recurses once per level. Parsed trees are bounded by kMaxXmlDepth, but appendChild does not
    // check that limit for trees built by hand.
    for (const auto& c : children) out += c->toXml();
    out += "</" + name + ">\r\n";
    return out;
}

// ---- TDOMXMLParser ------------------------------------------------------------

TDOMXMLParser::TDOMXMLParser(std::string text) { parse(std::move(text), {}, {}); }

std::unique_ptr<TDOMXMLParser> TDOMXMLParser::CreatePartial(std::string text, std::string_view stopName,
                                                            XmlMoreData more) {
    // The default constructor is private, out of reach for make_unique.
    std::unique_ptr<TDOMXMLParser> p(new TDOMXMLParser());
    p->parse(std::move(text), stopName, std::move(more));
    return p;
}

void TDOMXMLParser::parse(std::string text, std::string_view stopName, XmlMoreData more) {
    try {
        TXmlTokenizer tok(std::move(text), std::move(more));
        TElement* current = nullptr;
        std::size_t depth = 0;
        TextCoding coding = TextCoding::Detect;
        XmlPart part;
        auto makeElement = [&](const XmlPart& p) {
            auto e = std::make_unique<TElement>(decodeBytes(p.name, coding));
            // The parent is known before attributes are decoded, so xml:space
            // inherits correctly later on.
            for (const auto& [n, v] : p.attributes)
                e->putAttribute(decodeBytes(n, coding), decodeHtmlEntities(decodeBytes(v, coding)));
            return e;
        };
        auto attach = [&](std::unique_ptr<TElement> e) -> TElement* {
            if (!current) {
                if (root) throw XMLException("second root element");
                root = std::move(e);
                return root.get();
            }
            return &current->appendChild(std::move(e));
        };
        bool done = false;
        while (!done && tok.next(part)) {
            switch (part.type) {
                case XmlPartType::Declaration:
                    // Any named encoding other than UTF-8 selects the code page; a declaration
                    // that names none leaves Detect in force.
                    if (!tok.encoding().empty())
                        coding = sameAsciiText(tok.encoding(), "UTF-8") ? TextCoding::Utf8 : TextCoding::CodePage;
                    break;
                case XmlPartType::StartTag: {
                    // Reached when the root was an empty-element tag, which leaves current null;
                    // any other root ends the loop at its end tag.
                    if (!current && root) {
                        done = true;  // whatever follows the root is ignored
                        break;
                    }
                    // Counts open elements: the 1000th nested start tag passes and the 1001st is
                    // refused.
                    if (++depth > kMaxXmlDepth) throw XMLException("nesting too deep");
                    current = attach(makeElement(part));
                    if (!stopName.empty() && current->name == stopName) done = true;
                    break;
                }
                case XmlPartType::EmptyTag:
                    if (!current && root) {
                        done = true;
                        break;
                    }
                    // An empty-element tag would sit one level deeper but never opens, so depth
                    // itself stays unchanged.
                    if (depth + 1 > kMaxXmlDepth) throw XMLException("nesting too deep");
                    attach(makeElement(part));
                    break;
                case XmlPartType::EndTag:
                    if (!current) throw XMLException("end tag without an open element");
                    current = current->parent;
                    --depth;
                    if (!current) done = true;
                    break;
                case XmlPartType::CharData:
                case XmlPartType::CData:
                    // Bytes are converted first and entities decoded afterwards in appendText; the
                    // other way round, decoded characters would mix with bytes still awaiting
                    // conversion. Text outside the root is dropped.
                    if (current) current->appendText(decodeBytes(part.text, coding));
                    break;
                case XmlPartType::Comment:
                case XmlPartType::ProcessingInstruction:
                    break;
            }
        }
        if (!root) throw NoRootNodeException("No DOM root node found");
    } catch (const std::exception&) {
        root.reset();
        throw XMLException("Could not create DOM: invalid XML");
    }
}

}  // namespace mosaro
