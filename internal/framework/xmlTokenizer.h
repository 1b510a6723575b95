#pragma once
// A small pull tokenizer for the XML DOM. It hands over names, attribute
// values and text raw (no entity decoding, no line-end or blank
// normalisation), accepts end tags with any name, skips the document type
// declaration (nothing is ever fetched or expanded) and can pull more input
// through a callback when a part runs past the bytes it has.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mosaro {

enum class XmlPartType { StartTag, EmptyTag, EndTag, CharData, CData, Comment, ProcessingInstruction, Declaration };

struct XmlPart {
    XmlPartType type = XmlPartType::CharData;
    std::string name;                                             // tags and instructions
    std::vector<std::pair<std::string, std::string>> attributes;  // raw, in tag order
    std::string text;                                             // character data, CDATA, comment
};

// Appends more bytes to the buffer; false when the input has ended.
using XmlMoreData = std::function<bool(std::string& buffer)>;

class TXmlTokenizer {
public:
    explicit TXmlTokenizer(std::string text, XmlMoreData more = {});

    // The next part; false at the end of the input. Malformed markup raises
    // XMLException.
    bool next(XmlPart& part);

    bool hasDeclaration() const { return hasDeclaration_; }
    // The encoding as the declaration writes it, "" when none is named.
    const std::string& encoding() const { return encoding_; }

private:
    bool fill();                                                // ask for more bytes
    bool available(std::size_t end);                            // make buf_[0, end) present
    std::size_t find(std::string_view what, std::size_t from);  // npos when the input ends first
    [[noreturn]] void fail(const char* what) const;

    void readTag(XmlPart& part);
    void readEndTag(XmlPart& part);
    void readInstruction(XmlPart& part);
    void skipDocType();
    std::size_t skipBlanks(std::size_t i);
    std::size_t readName(std::size_t i, std::string& name);

    std::string buf_;
    std::size_t pos_ = 0;
    XmlMoreData more_;
    bool ended_ = false;
    bool hasDeclaration_ = false;
    bool seenTag_ = false;
    std::string encoding_;
};

}  // namespace mosaro
