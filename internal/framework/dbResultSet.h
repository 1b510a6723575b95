#pragma once
// The rows a query returned, as values per column: integers that do not fit
// 32 bits are kept as their text, as the older readers expect.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace mosaro {

struct TDbNull {
    friend bool operator==(TDbNull, TDbNull) { return true; }
};
// monostate: unassigned (a BLOB column).
using TDbValue = std::variant<std::monostate, TDbNull, std::int64_t, double, std::string>;

inline bool isDbNull(const TDbValue& v) { return std::holds_alternative<TDbNull>(v); }
// Text of a value: integers and numbers in decimal, "" for null and unassigned.
std::string dbValueText(const TDbValue& v);
// An integer value, or a text holding one; fallback otherwise.
std::int64_t dbValueInt(const TDbValue& v, std::int64_t fallback);

// The column's name as reported, from its first "." on cut off.
std::string bareColumnName(const char* name);

using TDBRow = std::vector<TDbValue>;

class TDBResultSet {
public:
    explicit TDBResultSet(std::string statementText = "") : statementText_(std::move(statementText)) {}

    void readColumns(sqlite3_stmt* statement);
    void addRow(sqlite3_stmt* statement);
    // Forgets the rows (a retried statement starts again).
    void clearRows();

    int getRowCount() const { return rowCount_; }
    std::int64_t getLastInsertId() const { return lastInsertId_; }
    int getChanges() const { return changes_; }
    void setChanges(int changes, std::int64_t lastInsertId) {
        changes_ = changes;
        lastInsertId_ = lastInsertId;
    }
    // CollectionElementMissingException for a row or column out of range.
    const TDbValue& getValue(int row, int column) const;
    // SQLException "Column <name> not found"; names compare without case.
    const TDbValue& getValueByName(int row, const std::string& name) const;
    const TDbValue& getFirstRowValue(int column) const { return getValue(0, column); }
    const std::vector<std::string>& columnNames() const { return names_; }
    const std::string& statementText() const { return statementText_; }

private:
    std::vector<TDBRow> rows_;
    int rowCount_ = 0;
    int changes_ = 0;
    std::int64_t lastInsertId_ = 0;
    std::vector<std::string> lowerNames_;
    std::vector<std::string> names_;
    std::string statementText_;
};

}  // namespace mosaro
