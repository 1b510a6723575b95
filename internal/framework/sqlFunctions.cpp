/*
 * Gives a connection two scalar SQL functions written in C++. SQLite calls the callbacks with the
 * argument values; unixTimestampFunction hands its text to unixTimestampOf, which splits it into
 * six numbers, checks their ranges and turns them into seconds through a day count. Both functions
 * are registered as deterministic, so their results must depend on nothing but the arguments.
 */
#include "sqlFunctions.h"

#include <sqlite3.h>

#include <charconv>
#include <string>
#include <vector>

namespace mosaro {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March as 0, so March 1 gives day 0 and January 1 gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 era is 4, yoe 369 and doe 135080; 584388 + 135080
    // - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool splitNumbers(std::string_view text, std::vector<int>& parts) {
    std::size_t i = 0;
    // With "<=" an empty text or a trailing separator still yields one last empty part, which
    // from_chars refuses.
    while (i <= text.size()) {
        std::size_t j = text.find_first_of(": -", i);
        if (j == std::string_view::npos) j = text.size();
        int v = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + j, v);
        if (ec != std::errc() || end != text.data() + j) return false;
        parts.push_back(v);
        i = j + 1;
    }
    return parts.size() == 6;
}

void concatFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        // Other types add nothing: concat('a', NULL, 5) gives 'a5'.
        if (sqlite3_value_type(argv[i]) == SQLITE_INTEGER)
            out += std::to_string(sqlite3_value_int64(argv[i]));
        else if (sqlite3_value_type(argv[i]) == SQLITE_TEXT)
            out.append(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])), sqlite3_value_bytes(argv[i]));
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since out is gone when the callback returns.
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void unixTimestampFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::int64_t result = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT)
        result = unixTimestampOf(
            std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0])));
    sqlite3_result_int64(ctx, result);
}

}  // namespace

std::int64_t unixTimestampOf(std::string_view text) {
    std::vector<int> p;
    if (!splitNumbers(text, p)) return 0;
    if (p[1] < 1 || p[1] > 12 || p[2] < 1 || p[2] > 31 || p[3] < 0 || p[3] > 23 || p[4] < 0 || p[4] > 59 || p[5] < 0 ||
        p[5] > 59)
        return 0;
    std::int64_t secs = daysFromCivil(p[0], static_cast<unsigned>(p[1]), static_cast<unsigned>(p[2])) * 86400 +
                        p[3] * 3600 + p[4] * 60 + p[5];
    return secs > 0 ? secs : 0;
}

int registerSqlFunctions(sqlite3* db) {
    int rc = sqlite3_create_function_v2(db, "concat", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, concatFunction,
                                        nullptr, nullptr, nullptr);
    // The first failure is passed up; the TSqlite3 constructor turns it into an exception.
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "unix_timestamp", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      unixTimestampFunction, nullptr, nullptr, nullptr);
}

}  // namespace mosaro
