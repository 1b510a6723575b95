#include "requestFraming.h"

#include <vector>

#include "asciiCase.h"

namespace mosaro {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The elements of comma-separated field values, every value of the name;
// they point into values.
std::vector<std::string_view> listElements(const std::vector<std::string>& values) {
    std::vector<std::string_view> out;
    for (const auto& v : values) {
        std::string_view rest = v;
        for (;;) {
            auto comma = rest.find(',');
            out.push_back(trimBlanks(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

// Every element "chunked" exactly once and last; anything else is refused.
// values must outlive the elements.
int checkCodings(const std::vector<std::string>& values) {
    auto codings = listElements(values);
    for (std::size_t i = 0; i < codings.size(); ++i) {
        std::string_view c = codings[i];
        if (c.empty()) return 400;
        if (!sameAsciiText(c, "chunked")) return 501;
        if (i + 1 != codings.size()) return 400;  // chunked twice
    }
    return 0;
}

}  // namespace

bool headerLineIsSound(std::string_view line) {
    if (!line.empty() && isBlank(line.front())) return false;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    return name.empty() || !isBlank(name.back());
}

std::int64_t plainDecimal(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

BodyFraming bodyFramingOf(const TIdHeaderList& headers) {
    BodyFraming f;
    if (headers.has("Transfer-Encoding")) {
        const std::vector<std::string> codings = headers.values("Transfer-Encoding");
        f.refusal = checkCodings(codings);
        f.chunked = f.refusal == 0;
        f.closeAfterReply = headers.has("Content-Length");
        return f;
    }
    if (!headers.has("Content-Length")) return f;
    // Repeats are allowed only as the same number, as a list or as lines.
    const std::vector<std::string> values = headers.values("Content-Length");  // the elements point into it
    for (std::string_view element : listElements(values)) {
        std::int64_t n = plainDecimal(element);
        if (n < 0 || (f.contentLength >= 0 && n != f.contentLength)) {
            f.refusal = 400;
            f.contentLength = -1;
            return f;
        }
        f.contentLength = n;
    }
    return f;
}

}  // namespace mosaro
