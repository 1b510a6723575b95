#pragma once
// What a shell command prints, for outside checks (python3, date, getfacl).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mosaro::testing {

// Bytes as lower-case hex digits, to pass any bytes as a command argument.
inline std::string hexOf(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::string commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    for (std::size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    return out;
}

// One entry a line, without its line feed.
inline std::vector<std::string> commandOutputLines(const std::string& command) {
    const std::string out = commandOutput(command);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace mosaro::testing
