#pragma once
// The 22-character key of the encrypted settings values. It lives in a key
// file readable by the suite's service account, never in source or binaries.
#include <optional>
#include <string>

namespace mosaro {

inline constexpr const char* kSettingsKeyFile = "/etc/mosaro4/settings.key";
inline constexpr std::size_t kSettingsKeyLength = 22;

// The key file in use: MOSARO_SETTINGS_KEY_FILE when set, else kSettingsKeyFile.
std::string settingsKeyFilePath();

// The key from the key file: exactly 22 printable ASCII characters (no
// blanks), one
// trailing line end allowed. Missing, unreadable or malformed: nullopt, and
// *problem (when given) says why, without the file's contents.
std::optional<std::string> settingsKey(std::string* problem = nullptr);

}  // namespace mosaro
