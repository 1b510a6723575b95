#pragma once
// The names the configuration utility goes by and the services it controls.
#include "programFiles.h"

namespace mosaro {

inline constexpr const char* kConfigApplicationName = "Mosaro Configurator";
inline constexpr const char* kMainServiceName = "mosaro4";
inline constexpr const char* kHelperServiceName = "mr4help";

}  // namespace mosaro
