// Arbitrary bytes as a content package file: read into a package with its
// TOC entries rendered, or refused with our exception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "exceptions.h"
#include "tocDialects.h"
#include "vodPackage.h"

using namespace mosaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const TContentSettingsPtr settings = [] {
        auto s = std::make_shared<TContentSettings>();
        s->contentFolder = "/nonexistent-content/";
        s->skipToc3 = false;
        s->skipBackwardsCompatibleTocs = false;
        return s;
    }();
    try {
        auto package =
            TVodPackage::fromText("Inbox\\talk.xml", std::string(reinterpret_cast<const char*>(data), size), settings);
        renderEntries(*package);
        (void)package->isVisible();
    } catch (const Exception&) {
    }
    return 0;
}
