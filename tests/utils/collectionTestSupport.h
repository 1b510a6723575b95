#pragma once
// Helpers shared by the container tests.
#include <string>

#include "exceptions.h"

namespace mosaro::testing {

// The message of the CollectionElementMissingException f raises.
template <class F>
std::string collectionFailureOf(F f) {
    try {
        f();
    } catch (const CollectionElementMissingException& e) {
        return std::string(e.what());
    }
    return "(no failure)";
}

}  // namespace mosaro::testing
