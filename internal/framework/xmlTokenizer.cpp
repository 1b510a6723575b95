/*
 * Cuts XML text into parts, one for each call of next, which looks at the bytes at pos_ and passes
 * markup to the matching reader. The reader fills the caller's XmlPart and moves pos_ behind what
 * it consumed. Before touching buf_, the code calls available or find, which fetch more bytes
 * through fill when the buffer runs short, so a part may span several chunks. Such a fetch can
 * reallocate buf_, which is why positions are kept as offsets.
 */
#include "xmlTokenizer.h"

#include "exceptions.h"

namespace mosaro {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Names end at these bytes and are not checked otherwise, so bytes above 0x7F may occur in them.
// The '?' is here so that "<?xml?>" gives the name "xml".
bool endsName(char c) { return isBlank(c) || c == '/' || c == '>' || c == '=' || c == '?' || c == '<'; }

}  // namespace

TXmlTokenizer::TXmlTokenizer(std::string text, XmlMoreData more) : buf_(std::move(text)), more_(std::move(more)) {
    // A NUL ends the text, as in a NUL-ended buffer.
    auto nul = buf_.find('\0');
    if (nul != std::string::npos) buf_.resize(nul);
    if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
}

void TXmlTokenizer::fail(const char* what) const { throw XMLException("Malformed XML: %s", what); }

// Asks the callback once. True does not promise new bytes, only that trying again makes sense, so
// callers loop. Once ended_ is set the callback is not called again.
bool TXmlTokenizer::fill() {
    if (ended_ || !more_) {
        ended_ = true;
        return false;
    }
    std::size_t before = buf_.size();
    if (!more_(buf_)) ended_ = true;
    auto nul = buf_.find('\0', before);
    if (nul != std::string::npos) {
        buf_.resize(nul);
        ended_ = true;
    }
    // Bytes delivered together with the end signal still count; otherwise find would give up
    // without searching the last chunk.
    return buf_.size() > before || !ended_;
}

// end is a count, not an index: reading buf_[i] needs available(i + 1).
bool TXmlTokenizer::available(std::size_t end) {
    while (buf_.size() < end)
        if (!fill()) return buf_.size() >= end;
    return true;
}

std::size_t TXmlTokenizer::find(std::string_view what, std::size_t from) {
    for (;;) {
        auto at = buf_.find(what, from);
        if (at != std::string::npos) return at;
        // Rescan the tail that may hold the start of `what` once more bytes came.
        std::size_t keep = what.size() > 1 ? what.size() - 1 : 0;
        // For "-->" keep is 2: with 10 bytes buffered and from at 4, the search resumes at 8, so
        // "--" at the end still joins a '>' from the next chunk.
        from = buf_.size() > from + keep ? buf_.size() - keep : from;
        if (!fill()) return std::string::npos;
    }
}

std::size_t TXmlTokenizer::skipBlanks(std::size_t i) {
    for (;;) {
        if (!available(i + 1)) return i;
        if (!isBlank(buf_[i])) return i;
        ++i;
    }
}

// Returns the offset just behind the name. The name is empty when i already stands on an ending
// byte, so callers that need one must check.
std::size_t TXmlTokenizer::readName(std::size_t i, std::string& name) {
    std::size_t start = i;
    while (available(i + 1) && !endsName(buf_[i])) ++i;
    name.assign(buf_, start, i - start);
    return i;
}

bool TXmlTokenizer::next(XmlPart& part) {
    // Drop what has been read, so a long input pulled in chunks stays small.
    if (pos_ > 65536) {
        // Done only between parts, since erasing shifts the offsets the readers work with.
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    part.name.clear();
    part.attributes.clear();
    part.text.clear();
    for (;;) {
        if (!available(pos_ + 1)) return false;
        if (buf_[pos_] != '<') {
            auto lt = find("<", pos_);
            // Text may run to the end of the input and is returned as it stands, whereas
            // unfinished markup fails.
            std::size_t end = lt == std::string::npos ? buf_.size() : lt;
            part.type = XmlPartType::CharData;
            part.text.assign(buf_, pos_, end - pos_);
            pos_ = end;
            return true;
        }
        if (!available(pos_ + 2)) fail("document ends inside markup");
        char c = buf_[pos_ + 1];
        if (c == '/') {
            readEndTag(part);
            return true;
        }
        if (c == '?') {
            readInstruction(part);
            return true;
        }
        if (c == '!') {
            available(pos_ + 9);
            // Fewer than nine bytes may be left, as with "<!---->", which has seven. The view
            // points into buf_, so it must not be read after a find or available call.
            std::string_view head(buf_.data() + pos_, std::min<std::size_t>(9, buf_.size() - pos_));
            if (head.substr(0, 4) == "<!--") {
                // Starting behind the four opening bytes keeps "<!-->" from passing as a closed
                // comment.
                auto end = find("-->", pos_ + 4);
                if (end == std::string::npos) fail("unterminated comment");
                part.type = XmlPartType::Comment;
                part.text.assign(buf_, pos_ + 4, end - pos_ - 4);
                pos_ = end + 3;
                return true;
            }
            if (head == "<![CDATA[") {
                auto end = find("]]>", pos_ + 9);
                if (end == std::string::npos) fail("unterminated CDATA section");
                part.type = XmlPartType::CData;
                part.text.assign(buf_, pos_ + 9, end - pos_ - 9);
                pos_ = end + 3;
                return true;
            }
            if (head == "<!DOCTYPE") {
                skipDocType();
                // A document type yields no part, so the loop goes on to whatever follows it.
                continue;
            }
            fail("unknown declaration");
        }
        readTag(part);
        return true;
    }
}

void TXmlTokenizer::readEndTag(XmlPart& part) {
    std::size_t i = readName(pos_ + 2, part.name);
    i = skipBlanks(i);
    if (!available(i + 1) || buf_[i] != '>') fail("bad end tag");
    part.type = XmlPartType::EndTag;
    pos_ = i + 1;
}

void TXmlTokenizer::readInstruction(XmlPart& part) {
    std::size_t i = readName(pos_ + 2, part.name);
    if (part.name.empty()) fail("instruction without a target");
    auto end = find("?>", i);
    if (end == std::string::npos) fail("unterminated instruction");
    part.text.assign(buf_, i, end - i);
    // Only a tag or an earlier declaration rules this out; text, comments and other instructions
    // may come before the declaration.
    bool first = !hasDeclaration_ && !seenTag_;
    pos_ = end + 2;
    part.type = XmlPartType::ProcessingInstruction;
    if (part.name != "xml") return;
    if (!first) fail("misplaced XML declaration");
    part.type = XmlPartType::Declaration;
    hasDeclaration_ = true;
    // Pseudo-attributes: version, encoding, standalone.
    std::string_view body = part.text;
    auto at = body.find("encoding");
    if (at == std::string_view::npos) return;
    // Steps over the eight letters of "encoding". Blanks may stand on both sides of '=', and a
    // missing '=' or opening quote leaves encoding_ as if none were named.
    std::size_t k = at + 8;
    while (k < body.size() && isBlank(body[k])) ++k;
    if (k >= body.size() || body[k] != '=') return;
    ++k;
    while (k < body.size() && isBlank(body[k])) ++k;
    if (k >= body.size() || (body[k] != '"' && body[k] != '\'')) return;
    char q = body[k];
    auto close = body.find(q, k + 1);
    if (close == std::string_view::npos) fail("bad encoding in declaration");
    encoding_.assign(body.substr(k + 1, close - k - 1));
}

void TXmlTokenizer::skipDocType() {
    // Up to the '>' outside quotes and outside the internal subset.
    std::size_t i = pos_ + 9;
    // In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is passed over, the next '>' is at depth
    // 1 and ends nothing, and the one behind the closing bracket, at depth 0, ends the skip.
    int depth = 0;
    char quote = 0;
    for (;; ++i) {
        if (!available(i + 1)) fail("unterminated document type");
        char c = buf_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '<' && depth > 0 && available(i + 4) && buf_.compare(i, 4, "<!--") == 0) {
            auto end = find("-->", i + 4);
            if (end == std::string::npos) fail("unterminated comment");
            // Lands on the '>' of "-->", and the loop's ++i steps past it. Comments are jumped as
            // a whole because an apostrophe inside one would otherwise open a quote.
            i = end + 2;
        } else if (c == '>' && depth <= 0) {
            pos_ = i + 1;
            return;
        }
    }
}

void TXmlTokenizer::readTag(XmlPart& part) {
    seenTag_ = true;
    std::size_t i = readName(pos_ + 1, part.name);
    if (part.name.empty()) fail("tag without a name");
    for (;;) {
        i = skipBlanks(i);
        if (!available(i + 1)) fail("document ends inside a tag");
        char c = buf_[i];
        if (c == '>') {
            part.type = XmlPartType::StartTag;
            pos_ = i + 1;
            return;
        }
        if (c == '/') {
            if (!available(i + 2) || buf_[i + 1] != '>') fail("bad empty-element tag");
            part.type = XmlPartType::EmptyTag;
            pos_ = i + 2;
            return;
        }
        std::string name;
        i = readName(i, name);
        if (name.empty()) fail("bad attribute");
        i = skipBlanks(i);
        if (!available(i + 1) || buf_[i] != '=') fail("attribute without a value");
        i = skipBlanks(i + 1);
        if (!available(i + 1) || (buf_[i] != '"' && buf_[i] != '\'')) fail("unquoted attribute value");
        char q = buf_[i];
        auto close = find(std::string_view(&q, 1), i + 1);
        if (close == std::string::npos) fail("unterminated attribute value");
        // Repeated names are all kept here, in tag order; putAttribute in the DOM merges them.
        part.attributes.emplace_back(std::move(name), buf_.substr(i + 1, close - i - 1));
        i = close + 1;
        // Refuses a="1"b="2". If the input ends here, the check at the top of the loop fails
        // instead.
        if (available(i + 1) && !isBlank(buf_[i]) && buf_[i] != '>' && buf_[i] != '/') fail("attributes not separated");
    }
}

}  // namespace mosaro
