/*
 * Runs one table of texts through ten pairings of reading rule and integer type, so a change to
 * one rule shows up beside its effect on the others. Each row holds a text and its ten expected
 * answers; the test loops over the rows and compares. Refusals appear as 0 in columns read with a
 * zero fallback and as X in columns read as optionals. A second test covers caller-chosen
 * fallbacks and the strict reader, which throws.
 */
#include "integerText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace mosaro;

namespace {

// "X" stands for "no number" in the rows below.
constexpr std::int64_t X = INT64_MIN;

// Folds an empty optional into X so that refusals fit in a plain number column. This stays
// unambiguous as long as no row's text is itself INT64_MIN.
std::int64_t shown(std::optional<std::int64_t> v) { return v ? *v : X; }

// One column per rule the callers read integers by. The values are the
// answers the readers gave before they shared this family, except that the
// leading-signed column (read from trimmed unit-file values) no longer wraps
// numbers outside the 32-bit range.
struct Row {
    // Rows are filled by position and the ten answers share one type, so swapping two columns
    // still compiles; keep this order in step with the rows.
    std::string text;
    std::int64_t plainOr0, signedInt64, signedInt32Or0, leadingInt32Or0, leadingSignedInt32Or0, leadingUInt32Or0,
        headerInt64, signedInt32, plainInt32, trimmedInt64;
};

std::vector<Row> rows() {
    // No text here reads as the number zero, so a 0 in an Or0 column means the fallback was used.
    // The "\x01" literal is closed before the 5 because a hex escape swallows the hex digits that
    // follow it.
    return {
        {"5", 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
        {"+5", 0, 5, 5, 0, 5, 0, 5, 5, X, 5},
        {"-5", -5, -5, -5, -5, -5, 0, -5, -5, -5, -5},
        {"+-5", 0, -5, -5, 0, 0, 0, -5, -5, X, X},
        {"++5", 0, X, 0, 0, 0, 0, X, X, X, X},
        {"-+5", 0, X, 0, 0, 0, 0, X, X, X, X},
        {" 5", 0, X, 0, 0, 0, 0, 5, X, X, 5},
        {"5 ", 0, X, 0, 5, 5, 5, 5, X, X, 5},
        {"\t5", 0, X, 0, 0, 0, 0, 5, X, X, 5},
        {"\x01"
         "5",
         0, X, 0, 0, 0, 0, X, X, X, 5},
        {"5x", 0, X, 0, 5, 5, 5, X, X, X, X},
        {"", 0, X, 0, 0, 0, 0, X, X, X, X},
        {"+", 0, X, 0, 0, 0, 0, X, X, X, X},
        {"-", 0, X, 0, 0, 0, 0, X, X, X, X},
        {"x", 0, X, 0, 0, 0, 0, X, X, X, X},
        {"007", 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
        {"2147483647", 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647,
         2147483647, 2147483647},
        {"2147483648", 2147483648, 2147483648, 0, 0, 0, 2147483648, 2147483648, X, X, 2147483648},
        {"-2147483649", -2147483649, -2147483649, 0, 0, 0, 0, -2147483649, X, X, -2147483649},
        {"4294967296", 4294967296, 4294967296, 0, 0, 0, 0, 4294967296, X, X, 4294967296},
        {"9223372036854775808", 0, X, 0, 0, 0, 0, X, X, X, X},
    };
}

TEST(IntegerText, EachRuleReadsEveryFormAsBefore) {
    for (const Row& r : rows()) {
        SCOPED_TRACE("text \"" + r.text + "\"");
        EXPECT_EQ(integerOr0<std::int64_t>(r.text, kPlainInteger), r.plainOr0);
        EXPECT_EQ(shown(readInteger<std::int64_t>(r.text, kSignedInteger)), r.signedInt64);
        EXPECT_EQ(integerOr0<std::int32_t>(r.text, kSignedInteger), r.signedInt32Or0);
        EXPECT_EQ(integerOr0<std::int32_t>(r.text, kLeadingInteger), r.leadingInt32Or0);
        EXPECT_EQ(integerOr0<std::int32_t>(r.text, kLeadingSignedInteger), r.leadingSignedInt32Or0);
        EXPECT_EQ(integerOr0<std::uint32_t>(r.text, kLeadingInteger), r.leadingUInt32Or0);
        EXPECT_EQ(shown(readInteger<std::int64_t>(r.text, kHeaderInteger)), r.headerInt64);
        EXPECT_EQ(shown(readInteger<std::int32_t>(r.text, kSignedInteger)), r.signedInt32);
        EXPECT_EQ(shown(readInteger<std::int32_t>(r.text, kPlainInteger)), r.plainInt32);
        EXPECT_EQ(shown(readInteger<std::int64_t>(r.text, kTrimmedInteger)), r.trimmedInt64);
    }
}

TEST(IntegerText, DefaultAndStrictVariants) {
    EXPECT_EQ(integerOr<std::int64_t>("12", -1), 12);
    EXPECT_EQ(integerOr<std::int64_t>("", -1), -1);
    EXPECT_EQ(integerOr<int>("70000", 8080, kPlainInteger), 70000);
    // 70000 exceeds the int16 maximum of 32767, so the fallback 7 comes back instead of the
    // wrapped value 4464.
    EXPECT_EQ(integerOr<std::int16_t>("70000", 7, kPlainInteger), 7);

    EXPECT_EQ(strictInteger<std::int64_t>("+42"), 42);
    try {
        strictInteger<std::int32_t>(" 1");
        FAIL() << "no exception";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "' 1' is not a valid integer value");
    }
    MOSARO_EXCEPTION_CLASS(OwnError, Exception);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((strictInteger<std::int64_t, OwnError>("abc")), OwnError);
}

}  // namespace
