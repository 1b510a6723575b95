/*
 * Two independent text scanners: one copies a template while swapping in placeholder values, the
 * other cuts a command line into arguments. Both go through the text once, from left to right.
 */
#include "placeholderText.h"

#include "asciiCase.h"

namespace mosaro {

namespace {

bool matchesAt(std::string_view text, std::size_t pos, std::string_view name) {
    // An empty name must not match, or fillPlaceholders would advance by zero and loop forever.
    // The subtraction cannot wrap because the caller keeps pos below the size of the text.
    if (name.empty() || text.size() - pos < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (asciiLower(text[pos + i]) != asciiLower(name[i])) return false;
    return true;
}

}  // namespace

std::string fillPlaceholders(std::string_view text, const std::vector<TPlaceholder>& placeholders) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const TPlaceholder* hit = nullptr;
        if (text[pos] == '%')
            for (const TPlaceholder& p : placeholders)
                if (matchesAt(text, pos, p.name)) {
                    hit = &p;
                    break;
                }
        if (hit) {
            out += hit->value;
            pos += hit->name.size();
        } else {
            // A percent sign that starts no known name is copied like other text.
            out += text[pos++];
        }
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote runs to the end of the text: a "b c gives the arguments a and b c.
    if (inArgument) args.push_back(current);
    return args;
}

}  // namespace mosaro
