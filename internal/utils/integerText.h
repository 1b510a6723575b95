#pragma once
// One family of decimal integer readers. The syntax says which texts count as
// a number; the variants say what an unreadable text gives: nothing, a
// default, 0, or an exception.
#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "escaping.h"

namespace mosaro {

struct TIntegerSyntax {
    // Characters dropped at both ends before reading.
    enum class Blanks { none, spaceAndTab, upToSpace } blanks = Blanks::none;
    // none: "+5" is unreadable. skipped: one "+" is dropped and the rest read
    // as it stands ("+-5" is -5). oneSign: "+" or "-", never both.
    enum class Plus { none, skipped, oneSign } plus = Plus::none;
    // false: the number at the start is read and whatever follows ignored.
    bool wholeText = true;
};

// Digits with an optional "-", nothing else.
inline constexpr TIntegerSyntax kPlainInteger{};
// Also a leading "+".
inline constexpr TIntegerSyntax kSignedInteger{.plus = TIntegerSyntax::Plus::skipped};
// A header field value: blanks and tabs around a signed number.
inline constexpr TIntegerSyntax kHeaderInteger{.blanks = TIntegerSyntax::Blanks::spaceAndTab,
                                               .plus = TIntegerSyntax::Plus::skipped};
// Control characters and blanks around a number with at most one sign.
inline constexpr TIntegerSyntax kTrimmedInteger{.blanks = TIntegerSyntax::Blanks::upToSpace,
                                                .plus = TIntegerSyntax::Plus::oneSign};
// The digits a text starts with ("12 hours" is 12); no "+".
inline constexpr TIntegerSyntax kLeadingInteger{.wholeText = false};
// As the C library's atoi reads a trimmed text: one sign, then the leading digits.
inline constexpr TIntegerSyntax kLeadingSignedInteger{.plus = TIntegerSyntax::Plus::oneSign, .wholeText = false};

// The text left to hand to from_chars, or nothing when the syntax refuses it.
std::optional<std::string_view> integerDigits(std::string_view text, TIntegerSyntax syntax);

// The number, or nothing when the text is not one or does not fit T.
template <std::integral T>
std::optional<T> readInteger(std::string_view text, TIntegerSyntax syntax = kSignedInteger) {
    const std::optional<std::string_view> digits = integerDigits(text, syntax);
    if (!digits || digits->empty()) return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (ec != std::errc() || (syntax.wholeText && end != digits->data() + digits->size())) return std::nullopt;
    return value;
}

template <std::integral T>
T integerOr(std::string_view text, T fallback, TIntegerSyntax syntax = kSignedInteger) {
    return readInteger<T>(text, syntax).value_or(fallback);
}

// Lenient: 0 for a text that is no number.
template <std::integral T>
T integerOr0(std::string_view text, TIntegerSyntax syntax = kSignedInteger) {
    return integerOr<T>(text, T{0}, syntax);
}

// Strict: E("'<text>' is not a valid integer value") for a text that is no number.
template <std::integral T, class E = ConvertError>
T strictInteger(std::string_view text, TIntegerSyntax syntax = kSignedInteger) {
    if (const std::optional<T> value = readInteger<T>(text, syntax)) return *value;
    throw E("'%s' is not a valid integer value", std::string(text));
}

}  // namespace mosaro
