/*
 * Appends a statement's column names and its current row to a string as JSON, CSV or HTML. Nothing
 * here steps the statement: the caller, TSqlite3::stepAttempt, steps it and calls a header writer
 * once, a row writer for each row it wants, and the end writer where the form has one. The first
 * step must come before writeJsonHeader, because that takes column types from the values of the
 * current row. A column name may carry its own type after a "|".
 */
#include "sqlOutputs.h"

#include <sqlite3.h>

#include <limits>

#include "dbResultSet.h"
#include "escaping.h"
#include "sqlFormat.h"
#include "textUtils.h"

namespace mosaro {

namespace {

std::string columnName(sqlite3_stmt* st, int i) { return bareColumnName(sqlite3_column_name(st, i)); }

std::string columnText(sqlite3_stmt* st, int i) {
    // The text is fetched before its length, because fetching may convert the value and so change
    // the byte count. Using that count keeps zero bytes inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return text ? std::string(text, sqlite3_column_bytes(st, i)) : std::string();
}

bool isBig(sqlite3_int64 v) {
    return v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min();
}

// SQLite types belong to values, not columns, so a NULL in the current row gives "string" even if
// later rows hold numbers.
const char* jsonType(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return "int";
        case SQLITE_FLOAT:
            return "float";
        default:
            return "string";
    }
}

}  // namespace

std::string displayColumnName(const std::string& name) { return name.substr(0, name.find('|')); }

void writeJsonHeader(std::string& out, sqlite3_stmt* st, const std::string& extraMetaData) {
    out +=
        "{\"success\": true, \"metaData\": {\"successProperty\": \"success\", \"totalProperty\": \"rowcount\", "
        "\"root\": \"rows\", ";
    // Inserted as it stands between two members, so it must be empty or hold whole members
    // followed by a comma.
    out += extraMetaData;
    out += "\"fields\":[";
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (i) out += ',';
        std::string name = columnName(st, i);
        auto bar = name.find('|');
        // A type in the name wins over the one found in the row: "amount|float" gives the name
        // "amount" and the type "float".
        std::string type = bar == std::string::npos ? jsonType(st, i) : name.substr(bar + 1);
        // The rows are arrays without names, so "mapping" is the position of the column in them.
        out += "{\"mapping\": \"" + std::to_string(i) + "\", \"name\": \"" + jsEscape(displayColumnName(name)) +
               "\", \"type\": \"" + type + "\"}";
    }
    out += "]}, \"rows\":[";
}

void writeJsonRow(std::string& out, sqlite3_stmt* st) {
    out += '[';
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (i) out += ',';
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: {
                sqlite3_int64 v = sqlite3_column_int64(st, i);
                // Integers beyond 32 bits are written as strings: 2147483647 stays a number,
                // 2147483648 becomes "2147483648".
                out += isBig(v) ? "\"" + std::to_string(v) + "\"" : std::to_string(v);
                break;
            }
            case SQLITE_FLOAT:
                out += twoDecimalsText(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
                out += "\"" + jsEscape(columnText(st, i)) + "\"";
                break;
            default:
                // Blobs end up here too, as null.
                out += "null";
                break;
        }
    }
    out += ']';
}

void writeJsonEnd(std::string& out, long long rowCount) { out += "], \"rowcount\": " + std::to_string(rowCount) + "}"; }

void writeCsvHeader(std::string& out, sqlite3_stmt* st) {
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (i) out += ',';
        out += csvQuote(capitalizeFirst(displayColumnName(columnName(st, i))));
    }
    out += "\r\n";
}

void writeCsvRow(std::string& out, sqlite3_stmt* st) {
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (i) out += ',';
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                out += std::to_string(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT:
                // Same form as in JSON: 2.5 becomes 2.50.
                out += twoDecimalsText(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
                out += csvQuote(columnText(st, i));
                break;
            default:
                out += "null";
                break;
        }
    }
    out += "\r\n";
}

void writeHtmlHeader(std::string& out, sqlite3_stmt* st) {
    out += "<thead><tr>";
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
        out += "<th>" + htmlEscapeText(capitalizeFirst(displayColumnName(columnName(st, i))), false) + "</th>";
    out += "</tr></thead><tbody>";
}

void writeHtmlRow(std::string& out, sqlite3_stmt* st) {
    out += "<tr>";
    for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        int type = sqlite3_column_type(st, i);
        // The type is read first, since fetching the text may convert the value. Floats keep
        // SQLite's own text here, so 2.5 shows as 2.5 and not 2.50 as in the other two forms; NULL
        // and blobs give an empty cell.
        std::string text = type == SQLITE_NULL || type == SQLITE_BLOB ? std::string() : columnText(st, i);
        out += "<td>" + htmlEscapeText(text, false) + "</td>";
    }
    out += "</tr>";
}

}  // namespace mosaro
