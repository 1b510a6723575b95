/*
 * Guards an ordered string map with its own lock, so that put and serialize, called from different
 * threads, do not meet in the middle of a change.
 */
#include "statusProperties.h"

#include "escaping.h"

namespace mosaro {

void TStatusProperties::put(const std::string& name, const std::string& value) {
    std::lock_guard guard(*this);
    TStrStrArrayMap::put(name, value);
}

std::string TStatusProperties::serialize() const {
    std::lock_guard guard(*this);
    std::string out;
    for (int i = 0; i < count(); ++i)
        out += "<string name=\"" + htmlEscapeText(keyAt(i), false) + "\">" + htmlEscapeText(valueAt(i), false) +
               "</string>\r\n";
    return out;
}

TStatusProperties& getStatusProperties() {
    // The object is never deleted, so code still running while the process exits can use it.
    static TStatusProperties* properties = new TStatusProperties();
    return *properties;
}

}  // namespace mosaro
