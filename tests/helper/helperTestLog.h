#pragma once
// The process log of the helper tests: never started, so its lines stay in
// memory where the tests read them. Local time is UTC.
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "logHandler.h"

namespace mosaro::testing {

inline TLogHandler& helperTestLog() {
    static TLogHandler* log = [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        return hasLog() ? &getLog() : new TLogHandler();
    }();
    return *log;
}

// "LEVEL:  message" lines logged so far, oldest first.
inline std::vector<std::string> helperLogLines() {
    std::vector<std::string> lines;
    std::istringstream in(helperTestLog().getRecentLines(1000));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t tab = line.find('\t');
        lines.insert(lines.begin(), tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
}

inline int countLines(const std::string& line) {
    int n = 0;
    for (const std::string& l : helperLogLines()) n += l == line;
    return n;
}

}  // namespace mosaro::testing
