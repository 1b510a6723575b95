#pragma once
// Filling "%NAME%" placeholders in templates and command lines, and
// splitting a command line into its arguments without a shell.
#include <string>
#include <string_view>
#include <vector>

namespace mosaro {

struct TPlaceholder {
    std::string name;  // with its percent signs, matched ignoring ASCII case
    std::string value;
};

// Replaces every occurrence of each placeholder in one pass over the text:
// values are never scanned again, so a value holding placeholder text stays
// as it is. At one position the first placeholder of the list wins.
std::string fillPlaceholders(std::string_view text, const std::vector<TPlaceholder>& placeholders);

// Blanks and tabs separate arguments; double quotes group blanks into an
// argument and are removed; an empty pair of quotes gives an empty argument.
std::vector<std::string> splitCommandLine(std::string_view text);

}  // namespace mosaro
