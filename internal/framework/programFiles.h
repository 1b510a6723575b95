#pragma once
// The suite's program files in the program folder (case-sensitive names):
// the one table of them.
namespace mosaro {

inline constexpr const char* kServiceProgramFile = "Mosaro4";
inline constexpr const char* kHelperProgramFile = "MR4Help";
inline constexpr const char* kConfigProgramFile = "MR4Cfg";
inline constexpr const char* kTrayProgramFile = "MR4Tray";
inline constexpr const char* kTranscoderProgramFile = "jqvc";
inline constexpr const char* kFtpSyncProgramFile = "mosaro-ftpsync";

}  // namespace mosaro
