#pragma once
// The suite's program files in the program folder (case-sensitive names).
namespace mosaro {

inline constexpr const char* kServiceProgramFile = "Mosaro4";
inline constexpr const char* kHelperProgramFile = "MR4Help";
inline constexpr const char* kConfigProgramFile = "MR4Cfg";
inline constexpr const char* kTrayProgramFile = "MR4Tray";

}  // namespace mosaro
