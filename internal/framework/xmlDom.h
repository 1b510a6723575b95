#pragma once
// A small document object model: element names, attributes and text, parsed
// by our own tokenizer. Entities are decoded by the DOM (HTML names and
// character references), never expanded from a document type; nothing is
// fetched. Text is UTF-8.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exceptions.h"
#include "xmlTokenizer.h"

namespace mosaro {

MOSARO_EXCEPTION_CLASS(DOMException, XMLException);
MOSARO_EXCEPTION_CLASS(MissingAttrException, DOMException);
MOSARO_EXCEPTION_CLASS(MissingElementException, DOMException);
MOSARO_EXCEPTION_CLASS(NoRootNodeException, XMLException);

// Deeper nesting is refused, so no walk over a tree can exhaust the stack.
inline constexpr std::size_t kMaxXmlDepth = 1000;

class TElement {
public:
    using Attribute = std::pair<std::string, std::string>;

    explicit TElement(std::string elementName) : name(std::move(elementName)) {}
    ~TElement();  // frees the subtree without recursion
    TElement(const TElement&) = delete;
    TElement& operator=(const TElement&) = delete;

    // Exceptions: MissingElementException "There is no child of %s named %s".
    TElement& getChild(std::string_view childName) const;
    bool hasChild(std::string_view childName) const;
    std::string getChildText(std::string_view childName) const;
    // MissingAttrException "Element %s missing attribute %s".
    const std::string& getAttribute(std::string_view attrName) const;
    std::string getOptionalAttribute(std::string_view attrName) const;
    bool hasAttribute(std::string_view attrName) const;
    const std::string& getText() const { return text; }
    TElement& appendChild(std::unique_ptr<TElement> child);
    // A repeated name keeps its first place and takes the new value.
    void putAttribute(std::string attrName, std::string value);
    // Entity-decodes a part of character data and appends it, trimmed
    // unless the element preserves space.
    void appendText(std::string_view raw);
    bool preservesSpace() const;
    std::string toXml() const;

    std::string text;
    std::vector<std::unique_ptr<TElement>> children;
    TElement* parent = nullptr;
    std::string name;
    std::vector<Attribute> attributes;
};

class TDOMXMLParser {
public:
    // Parses the whole text. Any failure: XMLException
    // "Could not create DOM: invalid XML".
    explicit TDOMXMLParser(std::string text);

    // Stops right after the first start tag named stopName (an empty-element
    // tag does not stop it); more() is asked for bytes whenever a part runs
    // past the text given so far.
    static std::unique_ptr<TDOMXMLParser> CreatePartial(std::string text, std::string_view stopName, XmlMoreData more);

    TElement& rootElement() const { return *root; }

    std::unique_ptr<TElement> root;

private:
    TDOMXMLParser() = default;
    void parse(std::string text, std::string_view stopName, XmlMoreData more);
};

}  // namespace mosaro
