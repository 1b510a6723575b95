#pragma once
// The server's live state by name, in first-insertion order, and its XML
// form that the status page polls.
#include <mutex>
#include <string>

#include "orderedMap.h"

namespace mosaro {

class TStatusProperties : public TStrStrArrayMap {
public:
    // Replaces a known name's value in place.
    void put(const std::string& name, const std::string& value);
    // One "<string name=...>value</string>" line per entry, both escaped.
    std::string serialize() const;
};

// The process's properties, made on first use, kept until the process ends.
TStatusProperties& getStatusProperties();

}  // namespace mosaro
