// Arbitrary bytes as an XML text (what a client may post as text/xml): the
// DOM parses the whole text, and again in pieces up to a stop tag, or raises
// our exception; a parsed tree writes out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "exceptions.h"
#include "xmlDom.h"

using namespace mosaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        TDOMXMLParser whole(text);
        (void)whole.rootElement().toXml();
    } catch (const Exception&) {
    }
    // The same bytes arriving 7 at a time, stopping after <b ...>.
    std::size_t at = std::min<std::size_t>(7, text.size());
    try {
        auto partial = TDOMXMLParser::CreatePartial(text.substr(0, at), "b", [&](std::string& buffer) {
            if (at >= text.size()) return false;
            std::size_t n = std::min<std::size_t>(7, text.size() - at);
            buffer.append(text, at, n);
            at += n;
            return true;
        });
        if (partial->root) (void)partial->root->toXml();
    } catch (const Exception&) {
    }
    return 0;
}
