#pragma once
// Where the settings layer sends its log lines. The settings classes sit
// below the process log, so each program connects this hook to its log
// (the settings model does it when it is created); until then WARNING and
// SEVERE lines go to stderr.
#include <functional>
#include <string>

namespace mosaro {

enum class TSettingsLogLevel { fine, warning, severe };

using TSettingsLogSink = std::function<void(TSettingsLogLevel level, const std::string& line)>;

// Replaces the hook; an empty function restores the stderr default.
// Returns the previous hook.
TSettingsLogSink setSettingsLogSink(TSettingsLogSink sink);

void settingsLog(TSettingsLogLevel level, const std::string& line);
inline void settingsFine(const std::string& line) { settingsLog(TSettingsLogLevel::fine, line); }
inline void settingsWarning(const std::string& line) { settingsLog(TSettingsLogLevel::warning, line); }
// A finding about the file's text (it names file and line): programs that
// read the file again and again report each one once per process.
void settingsWarningOnce(const std::string& line);

}  // namespace mosaro
