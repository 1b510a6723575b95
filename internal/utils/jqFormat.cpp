/*
 * Copies a format string through, adding ".2" to each "%f" that has no precision: "%8f" becomes
 * "%8.2f", while "%.1f" and "%%" stay.
 */
#include "jqFormat.h"

#include <cctype>

namespace mosaro {

std::string jqTranslateFormat(std::string_view fmt) {
    std::string out;
    out.reserve(fmt.size() + 4);
    std::size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        out += c;
        ++i;
        if (c != '%') continue;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool precision = false;
        while (i < fmt.size()) {
            char s = fmt[i];
            if (s == '.') precision = true;
            // The first letter ends the specifier; flags, width and precision before it are
            // already copied.
            if (std::isalpha(static_cast<unsigned char>(s))) break;
            out += s;
            ++i;
        }
        // A specifier cut off by the end of the text stays as it stands.
        if (i >= fmt.size()) break;
        char type = fmt[i++];
        if (type == 'f' && !precision) out += ".2";
        out += type;
    }
    return out;
}

}  // namespace mosaro
