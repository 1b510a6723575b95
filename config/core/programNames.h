#pragma once
// The names the configuration utility goes by and the services it controls.
namespace mosaro {

inline constexpr const char* kConfigProgramFile = "MR4Cfg";
inline constexpr const char* kConfigApplicationName = "Mosaro Configurator";
inline constexpr const char* kMainServiceName = "mosaro4";
inline constexpr const char* kHelperServiceName = "mr4help";
// The main service's program file, whose version the window shows.
inline constexpr const char* kMainServiceProgramFile = "Mosaro4";

}  // namespace mosaro
