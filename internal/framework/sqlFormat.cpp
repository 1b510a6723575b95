/*
 * Builds a statement by walking the format once and taking the arguments strictly in order. Each
 * SqlArg is already text, so the numeric placeholders parse that text and print the number again,
 * while the text placeholders wrap it in single quotes. Numbers go through std::from_chars and
 * std::to_chars, which ignore the locale, so the decimal sign stays a point.
 */
#include "sqlFormat.h"

#include <charconv>
#include <cmath>

#include "sqliteDatabase.h"

namespace mosaro {

namespace {

// The whole text must be one number in range: "12" gives 12, but "12x", " 12" and an empty text
// give 0.
std::int64_t readInteger(const std::string& text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

double readFloat(const std::string& text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

std::string quoted(const std::string& text, bool doubleQuotes) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' && doubleQuotes) out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace

SqlArg::SqlArg(double v) : text_(shortestFloatText(v)) {}

std::string shortestFloatText(double v) {
    // to_chars would print "inf" or "nan", which SQL reads as a name and not as a number.
    if (!std::isfinite(v)) return "0";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

std::string twoDecimalsText(double v) {
    if (!std::isfinite(v)) return "0.00";
    // The largest double has 309 digits before the point, so with sign, point and two decimals 313
    // characters are enough.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, end);
}

std::string formatSql(std::string_view format, std::initializer_list<SqlArg> args) {
    return formatSql(format, std::vector<SqlArg>(args));
}

std::string formatSql(std::string_view format, const std::vector<SqlArg>& args) {
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    auto take = [&]() -> const std::string& {
        if (next == args.end()) throw SQLException("Too few arguments for statement");
        return (next++)->text();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // A single "%" at the very end of the format is dropped.
        if (++i == format.size()) break;
        switch (format[i]) {
            case '%':
                out += '%';
                break;
            case 'd':
                out += std::to_string(readInteger(take()));
                break;
            case 'f':
                out += shortestFloatText(readFloat(take()));
                break;
            case 's':
                out += quoted(take(), true);
                break;
            case 'S':
                out += quoted(take(), false);
                break;
            default:
                // An unknown letter writes nothing but still uses up its argument, so the
                // placeholders after it keep theirs.
                take();
                break;
        }
    }
    return out;
}

}  // namespace mosaro
