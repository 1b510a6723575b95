/*
 * Trims a text and settles its leading plus as the syntax asks, so that readInteger can pass the
 * rest to from_chars.
 */
#include "integerText.h"

namespace mosaro {

namespace {

bool isDropped(char c, TIntegerSyntax::Blanks blanks) {
    switch (blanks) {
        case TIntegerSyntax::Blanks::none:
            return false;
        case TIntegerSyntax::Blanks::spaceAndTab:
            return c == ' ' || c == '\t';
        case TIntegerSyntax::Blanks::upToSpace:
            // The cast keeps bytes from 0x80 up out of the blanks where char is signed and they
            // would be negative.
            return static_cast<unsigned char>(c) <= ' ';
    }
    return false;
}

}  // namespace

std::optional<std::string_view> integerDigits(std::string_view text, TIntegerSyntax syntax) {
    while (!text.empty() && isDropped(text.front(), syntax.blanks)) text.remove_prefix(1);
    while (!text.empty() && isDropped(text.back(), syntax.blanks)) text.remove_suffix(1);
    // from_chars takes "-" but never "+".
    if (syntax.plus != TIntegerSyntax::Plus::none && text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test "+-5" would go on as "-5" and be read as a number.
        if (syntax.plus == TIntegerSyntax::Plus::oneSign && (text.starts_with('+') || text.starts_with('-')))
            return std::nullopt;
    }
    return text;
}

}  // namespace mosaro
