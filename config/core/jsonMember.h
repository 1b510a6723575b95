#pragma once
// Member lookup in the files whose readers match member names in any case.
#include <string_view>

#include "asciiCase.h"

namespace mosaro {

// The first member named so (A-Z compared without case), or null; null too
// when object is no JSON object.
template <typename Json>
const Json* jsonMemberAnyCase(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (sameAsciiText(it.key(), name)) return &*it;
    return nullptr;
}

}  // namespace mosaro
