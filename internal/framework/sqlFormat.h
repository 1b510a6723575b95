#pragma once
// Statement texts built from a format and arguments: "%d" a 64-bit integer,
// "%f" a number, "%s" a quoted text with its quotes doubled, "%S" a text the
// program itself built, quoted but unchanged, "%%" a percent sign.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mosaro {

// One argument of formatSql, kept as the text the format reads.
class SqlArg {
public:
    SqlArg(std::int64_t v) : text_(std::to_string(v)) {}
    SqlArg(int v) : text_(std::to_string(v)) {}
    SqlArg(unsigned v) : text_(std::to_string(v)) {}
    SqlArg(double v);
    SqlArg(bool v) : text_(v ? "1" : "0") {}
    SqlArg(std::string v) : text_(std::move(v)) {}
    SqlArg(std::string_view v) : text_(v) {}
    SqlArg(const char* v) : text_(v) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A number's shortest decimal text, always with "."; non-finite values give "0".
std::string shortestFloatText(double v);
// Two decimals, always with ".".
std::string twoDecimalsText(double v);

// Raises SQLException "Too few arguments for statement" when a placeholder has
// no argument left.
std::string formatSql(std::string_view format, std::initializer_list<SqlArg> args);
std::string formatSql(std::string_view format, const std::vector<SqlArg>& args);

}  // namespace mosaro
