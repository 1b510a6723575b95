#pragma once
// The process log of the helper tests: never started, so its lines stay in
// memory where the tests read them. Local time is UTC.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "logHandler.h"
#include "recentLogLines.h"

namespace mosaro::testing {

inline TLogHandler& helperTestLog() {
    static TLogHandler* log = [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        return hasLog() ? &getLog() : new TLogHandler();
    }();
    return *log;
}

inline std::vector<std::string> helperLogLines() {
    helperTestLog();
    return recentLogLines();
}

inline int countLines(const std::string& line) {
    int n = 0;
    for (const std::string& l : helperLogLines()) n += l == line;
    return n;
}

}  // namespace mosaro::testing
