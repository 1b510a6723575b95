/*
 * Copies what an SQLite statement returns into values the object owns, so that results can be read
 * after the statement has moved on. The caller steps the statement: readColumns takes the names,
 * addRow copies the current row, and the getters then find values by position or name. Column
 * names are held twice, once in lower case for lookups, at the same index as the values in a row.
 */
#include "dbResultSet.h"

#include <sqlite3.h>

#include <limits>

#include "asciiCase.h"
#include "exceptions.h"
#include "sqlFormat.h"
#include "sqliteDatabase.h"

namespace mosaro {

std::string dbValueText(const TDbValue& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return shortestFloatText(*d);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    return "";
}

// A text counts only if stoll consumes it whole: "42" gives 42, while "42x", "" and a number
// beyond 64 bits give the fallback. A double gives the fallback too, even 3.0.
std::int64_t dbValueInt(const TDbValue& v, std::int64_t fallback) {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* s = std::get_if<std::string>(&v)) {
        try {
            std::size_t used = 0;
            long long n = std::stoll(*s, &used);
            if (used == s->size()) return n;
        } catch (const std::exception&) {
        }
    }
    return fallback;
}

// Keeps what follows the first dot: "u.id" becomes "id" and "a.b.c" becomes "b.c". A null name
// becomes "".
std::string bareColumnName(const char* name) {
    std::string n = name ? name : "";
    auto dot = n.find('.');
    return dot == std::string::npos ? n : n.substr(dot + 1);
}

void TDBResultSet::readColumns(sqlite3_stmt* statement) {
    names_.clear();
    lowerNames_.clear();
    for (int i = 0, n = sqlite3_column_count(statement); i < n; ++i) {
        names_.push_back(bareColumnName(sqlite3_column_name(statement, i)));
        lowerNames_.push_back(asciiLowerCase(names_.back()));
    }
}

void TDBResultSet::addRow(sqlite3_stmt* statement) {
    TDBRow row;
    for (int i = 0, n = sqlite3_column_count(statement); i < n; ++i) {
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: {
                std::int64_t v = sqlite3_column_int64(statement, i);
                // 2147483647 stays an integer, but 2147483648 is stored as text, which dbValueInt
                // still reads as a number.
                if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
                    row.emplace_back(std::to_string(v));
                else
                    row.emplace_back(v);
                break;
            }
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_TEXT:
                // The explicit length keeps a text that holds zero bytes whole.
                row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                             sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_NULL:
                row.emplace_back(TDbNull{});
                break;
            default:
                row.emplace_back(std::monostate{});
                break;
        }
    }
    rows_.push_back(std::move(row));
    ++rowCount_;
}

// Column names, the change count and the last insert id stay as they are.
void TDBResultSet::clearRows() {
    rows_.clear();
    rowCount_ = 0;
}

const TDbValue& TDBResultSet::getValue(int row, int column) const {
    // In an empty set even row 0 is refused, with -1 passed as the last index.
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        throw CollectionElementMissingException::CreateForIndex(row, static_cast<long long>(rows_.size()) - 1);
    const TDBRow& r = rows_[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(r.size()))
        throw CollectionElementMissingException::CreateForIndex(column, static_cast<long long>(r.size()) - 1);
    return r[static_cast<std::size_t>(column)];
}

// Of two columns with the same name the first wins. An unknown name raises SQLException before the
// row is checked.
const TDbValue& TDBResultSet::getValueByName(int row, const std::string& name) const {
    const std::string lower = asciiLowerCase(name);
    for (std::size_t i = 0; i < lowerNames_.size(); ++i)
        if (lowerNames_[i] == lower) return getValue(row, static_cast<int>(i));
    throw SQLException("Column " + name + " not found");
}

}  // namespace mosaro
