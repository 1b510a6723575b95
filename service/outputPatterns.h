#pragma once
// Perl-style patterns over a program's text output, where "." also matches
// line breaks. Compiled once; matching is safe from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mosaro {

class TOutputPattern {
public:
    struct Match {
        std::size_t start = 0, end = 0;
        // Group 0 is the whole match; a group that took no part is empty.
        std::vector<std::optional<std::string>> groups;
    };

    // multiline: "^" and "$" also at line breaks.
    explicit TOutputPattern(std::string_view pattern, bool multiline = false);
    ~TOutputPattern();
    TOutputPattern(const TOutputPattern&) = delete;
    TOutputPattern& operator=(const TOutputPattern&) = delete;

    std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
    // Every match, left to right, none overlapping.
    std::vector<Match> findAll(std::string_view text) const;

private:
    void* code_;
};

}  // namespace mosaro
