#pragma once
// Reading the suite's log files for the Log tab: the files of one folder,
// newest first, and the entries of one file, newest first, with a minimum
// level and a text filter.
#include <optional>
#include <string>
#include <vector>

#include "logHandler.h"
#include "timeUtils.h"

namespace mosaro {

struct TLogEntry {
    int lineIndex = 0;  // 0-based line of the file
    TLogLevel level = TLogLevel::NONE;
    bool system = false;  // a "##" line: no date and time
    std::string message;
    LocalUnixMillis time;
};

struct TLogFilter {
    std::string text;  // entries whose message holds it, in any case; empty: all
    TLogLevel minimum = TLogLevel::ALL;
};

// "#<n>\t<yyyy-mm-dd hh:mm:ss[.zzz]>\t<LEVEL>:  <message>" as the log
// writes it; "##..." lines (also after the number) are system entries.
std::optional<TLogEntry> parseNumberedLogLine(const std::string& line, int index, const TLogFilter& filter);
// "<date and time in the locale's format>\t<LEVEL>:<message>", the format of
// files whose name starts with a digit.
std::optional<TLogEntry> parseDatedLogLine(const std::string& line, int index, const TLogFilter& filter);

// The entries of the file, newest first; unreadable lines are skipped.
std::vector<TLogEntry> readLogFile(const std::string& path, const TLogFilter& filter);

struct TLogFile {
    std::string path;
    std::string name;  // without folder and extension
};

// The files matching mask directly in the folder whose names end in
// ".log", newest first by their change time.
std::vector<TLogFile> listLogFiles(const std::string& folder, const std::string& mask = "*.log");

// Deletes the files, leaving those a running program still writes (on this
// system deleting them would lose what it writes next). Returns how many
// were deleted.
int clearLogFiles(const std::vector<TLogFile>& files);

// The level menu's items: the name with only its first letter in capitals.
std::string logLevelMenuCaption(TLogLevel level);

// "hh:mm:ss.zzz"
std::string logEntryTimeText(const TLogEntry& entry);
// One line a row: "dd/mm/yyyy hh:mm AM/PM", two tabs, the level, a tab, the
// message; joined by CR LF and trimmed. A system row dates 30/12/1899
// 12:00 AM with the level "NONE".
std::string logCopyText(const std::vector<const TLogEntry*>& rows);

}  // namespace mosaro
