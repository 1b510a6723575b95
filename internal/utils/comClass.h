#pragma once
// There is no COM class registry here: no class id is ever registered, so
// callers take their "not installed" path.
#include <string_view>

namespace mosaro {

inline bool comClassRegistered(std::string_view /*classId*/) { return false; }

}  // namespace mosaro
