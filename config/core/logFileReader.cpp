/*
 * Turns log files into filtered entries, last line first, and also lists, deletes and formats them
 * for display and copying. readLogFile picks one of two line parsers from the file name; both pass
 * ordinary lines to entryOf, which applies the text and level filters, and lines that do not parse
 * are dropped. Times stay local wall-clock values throughout: they are packed and unpacked with
 * the UTC functions, so no zone shift is applied at either end.
 */
#include "logFileReader.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <langinfo.h>

#include "jqFormat.h"
#include "textUtils.h"
#include "utf8Text.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

bool digitsAt(const std::string& s, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

LocalUnixMillis fromFields(std::tm fields, int millis) {
    return LocalUnixMillis(std::int64_t(timegm(&fields)) * 1000 + millis);
}

std::optional<LocalUnixMillis> stampTime(const std::string& text) {
    // The length picks the form: 19 characters for "yyyy-mm-dd hh:mm:ss", 23 with ".zzz" added.
    // The separators are skipped, not checked.
    if (text.size() != 19 && text.size() != 23) return std::nullopt;
    std::tm f{};
    int ms = 0;
    if (!digitsAt(text, 0, 4, f.tm_year) || !digitsAt(text, 5, 2, f.tm_mon) || !digitsAt(text, 8, 2, f.tm_mday) ||
        !digitsAt(text, 11, 2, f.tm_hour) || !digitsAt(text, 14, 2, f.tm_min) || !digitsAt(text, 17, 2, f.tm_sec) ||
        (text.size() == 23 && !digitsAt(text, 20, 3, ms)))
        return std::nullopt;
    // tm counts years from 1900 and months from 0: 2024 becomes 124, March becomes 2.
    f.tm_year -= 1900;
    f.tm_mon -= 1;
    return fromFields(f, ms);
}

// "LEVEL: message": the level before the first ":", the message after it.
std::optional<TLogEntry> entryOf(const std::string& rest, int index, const TLogFilter& filter, bool trimMessage,
                                 LocalUnixMillis time) {
    if (rest.empty() || rest[0] == '\t') return std::nullopt;
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos) return std::nullopt;
    TLogEntry e;
    e.lineIndex = index;
    e.message = trimMessage ? trimText(rest.substr(colon + 1)) : rest.substr(colon + 1);
    // The text filter looks at the message alone, not the level, and an empty filter text lets
    // every message pass.
    if (!filter.text.empty() && !containsText(e.message, filter.text, true)) return std::nullopt;
    try {
        e.level = parseLogLevel(rest.substr(0, colon));
    } catch (const ELogLevelError&) {
        return std::nullopt;
    }
    if (e.level < filter.minimum) return std::nullopt;
    e.time = time;
    return e;
}

// Takes the text after "##". Neither filter is applied, so these lines are listed at any setting,
// and no time is set.
TLogEntry systemEntry(const std::string& text, int index) {
    TLogEntry e;
    e.lineIndex = index;
    e.level = TLogLevel::NONE;
    e.system = true;
    e.message = trimText(text.substr(2));
    return e;
}

locale_t timeLocale() {
    // Made once and kept for the life of the process. If the environment's locale cannot be
    // created, "C" takes its place.
    static locale_t l = [] {
        locale_t made = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        return made ? made : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return l;
}

// Whether some process holds the file open (the one a service writes now).
bool isOpenElsewhere(const std::string& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        // With an error code, an fd folder that cannot be opened gives an empty loop instead of an
        // exception, and the scan goes on.
        std::error_code fdError;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
            struct stat st {};
            // Device and inode identify the file, so a descriptor opened through another path or
            // link counts too.
            if (::stat(fd.path().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
                return true;
        }
    }
    return false;
}

}  // namespace

// Expected form, with tabs between the parts: "#12", the stamp, "STATUS: ready". "##" is tested
// before "#", since a system line would pass the second test as well. line[0] is valid because
// blank lines have already returned.
std::optional<TLogEntry> parseNumberedLogLine(const std::string& line, int index, const TLogFilter& filter) {
    if (trimText(line).empty()) return std::nullopt;
    if (line.rfind("##", 0) == 0) return systemEntry(line, index);
    const std::size_t tab = line.find('\t');
    if (line[0] != '#' || tab == std::string::npos) return std::nullopt;
    const std::string rest = line.substr(tab + 1);
    if (rest.rfind("##", 0) == 0)  // a status line the writer numbered
        return systemEntry(rest, index);
    const std::size_t dateEnd = rest.find('\t');
    if (dateEnd == std::string::npos) return std::nullopt;
    const std::optional<LocalUnixMillis> time = stampTime(rest.substr(0, dateEnd));
    if (!time) return std::nullopt;
    return entryOf(rest.substr(dateEnd + 1), index, filter, true, *time);
}

std::optional<TLogEntry> parseDatedLogLine(const std::string& line, int index, const TLogFilter& filter) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const std::string stamp = line.substr(0, tab);
    // The stamp is read in the date and time format of the environment's locale with one blank
    // between them, and has to be used up completely.
    const std::string format =
        std::string(nl_langinfo_l(D_FMT, timeLocale())) + " " + nl_langinfo_l(T_FMT, timeLocale());
    std::tm f{};
    const char* end = strptime_l(stamp.c_str(), format.c_str(), &f, timeLocale());
    if (!end || *end != '\0') return std::nullopt;
    return entryOf(line.substr(tab + 1), index, filter, false, fromFields(f, 0));
}

std::vector<TLogEntry> readLogFile(const std::string& path, const TLogFilter& filter) {
    std::ifstream in(path, std::ios::binary);
    // A leading digit in the file name selects the dated form. An empty name yields the
    // terminating zero, which is no digit.
    const bool dated = std::isdigit(static_cast<unsigned char>(fs::path(path).filename().string().c_str()[0]));
    std::vector<TLogEntry> entries;
    std::string line;
    // index counts refused lines too, so lineIndex is the zero-based line in the file, not a
    // position in the result.
    for (int index = 0; std::getline(in, line); ++index) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = sanitizeUtf8(line);
        std::optional<TLogEntry> e =
            dated ? parseDatedLogLine(line, index, filter) : parseNumberedLogLine(line, index, filter);
        if (e) entries.push_back(std::move(*e));
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<TLogFile> listLogFiles(const std::string& folder, const std::string& mask) {
    std::vector<std::pair<fs::file_time_type, TLogFile>> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        std::error_code typeError;
        if (!item.is_regular_file(typeError) || fnmatch(mask.c_str(), name.c_str(), 0) != 0 || !endsWith(name, ".log"))
            continue;
        found.push_back({item.last_write_time(typeError), {item.path().string(), item.path().stem().string()}});
    }
    // Newest first; files with equal times keep the order in which the folder gave them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TLogFile> files;
    for (auto& f : found) files.push_back(std::move(f.second));
    return files;
}

int clearLogFiles(const std::vector<TLogFile>& files) {
    int deleted = 0;
    for (const TLogFile& f : files) {
        std::error_code ec;
        // Counts only what was really removed: an open file, a missing one and a failed removal
        // add nothing.
        if (!isOpenElsewhere(f.path) && fs::remove(f.path, ec)) ++deleted;
    }
    return deleted;
}

std::string logLevelMenuCaption(TLogLevel level) {
    std::string name = logLevelName(level);
    // Starts at 1 to keep the first letter: "SEVERE" becomes "Severe".
    for (std::size_t i = 1; i < name.size(); ++i) name[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    return name;
}

std::string logEntryTimeText(const TLogEntry& e) {
    const std::int64_t ms = e.time.value;
    // Adding a day before the second modulo keeps times before 1970 in range: for -1 ms, second -1
    // becomes 86399, shown as 23:59:59.999.
    const std::int64_t secondsOfDay = ((floorDiv(ms, 1000) % 86400) + 86400) % 86400;
    return jqFormat("%.2d:%.2d:%.2d.%.3d", int(secondsOfDay / 3600), int(secondsOfDay / 60 % 60),
                    int(secondsOfDay % 60), int(((ms % 1000) + 1000) % 1000));
}

std::string logCopyText(const std::vector<const TLogEntry*>& rows) {
    std::string text;
    for (const TLogEntry* e : rows) {
        // System entries carry no time, so this fixed stamp is kept for them.
        std::string stamp = "30/12/1899 12:00 AM";
        if (!e->system) {
            const std::time_t secs = std::time_t(floorDiv(e->time.value, 1000));
            std::tm f{};
            gmtime_r(&secs, &f);
            // Hours 0 and 12 both show as 12: 00:05 becomes 12:05 AM and 13:05 becomes 01:05 PM.
            const int hour12 = f.tm_hour % 12 == 0 ? 12 : f.tm_hour % 12;
            stamp = jqFormat("%.2d/%.2d/%.4d %.2d:%.2d %s", f.tm_mday, f.tm_mon + 1, f.tm_year + 1900, hour12, f.tm_min,
                             f.tm_hour < 12 ? "AM" : "PM");
        }
        if (!text.empty()) text += "\r\n";
        text += jqFormat("%s\t\t%s\t%s", stamp, logLevelName(e->level), e->message);
    }
    // Trimming also drops the tab that an empty last message would leave at the end.
    return trimText(text);
}

}  // namespace mosaro
