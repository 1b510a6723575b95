// Arbitrary bytes as a settings file's text: parsed and written out, and
// the written text parses back to itself. Not checked for texts that hold
// "#formatversion=" entries outside the first line: written first, one of
// them then reads as the version line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exceptions.h"
#include "iniFile.h"

using namespace mosaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TSettingsAccessor first;
    try {
        first.parseText(text);
    } catch (const Exception&) {
        return 0;
    }
    std::string written = first.toText();
    if (text.find("#formatversion=", 1) != std::string_view::npos) return 0;
    TSettingsAccessor second;
    second.parseText(written);
    if (second.toText() != written) abort();
    return 0;
}
