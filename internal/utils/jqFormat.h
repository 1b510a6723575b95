#pragma once
// The system's message and output formats use the Windows-era Format notation:
// %s %d %u %x %X %c %e %g, flags "-+ 0#", width, precision; "%.2d" pads an
// integer to two digits, and "%f" without a precision means two decimals.
// Format strings are always literals: JqFormatString only accepts them, so no
// outside text can ever become a format.
#include <fmt/printf.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace mosaro {

class JqFormatString {
public:
    template <std::size_t N>
    consteval JqFormatString(const char (&text)[N]) : text_(text, N - 1) {}
    constexpr std::string_view view() const { return text_; }

private:
    std::string_view text_;
};

// Rewrites the notation into printf form (only "%f" without precision changes).
std::string jqTranslateFormat(std::string_view fmt);

template <typename... Args>
std::string jqFormat(JqFormatString fmt, const Args&... args) {
    return fmt::sprintf(jqTranslateFormat(fmt.view()), args...);
}

}  // namespace mosaro
