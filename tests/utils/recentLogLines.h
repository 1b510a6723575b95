#pragma once
// The process log's recent lines as tests read them: oldest first, without
// line numbers and stamps ("LEVEL:  message").
#include <sstream>
#include <string>
#include <vector>

#include "logHandler.h"

namespace mosaro::testing {

inline std::vector<std::string> recentLogLines(int count = 1000) {
    std::vector<std::string> lines;
    std::istringstream in(getLog().getRecentLines(count));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t tab = line.find('\t');
        lines.insert(lines.begin(), tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
}

}  // namespace mosaro::testing
