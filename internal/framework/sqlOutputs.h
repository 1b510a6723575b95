#pragma once
// The three text forms of a statement's rows, written straight from the
// statement: the data-store JSON of the report pages, CSV, and an HTML table
// head and body.
#include <string>

struct sqlite3_stmt;

namespace mosaro {

// Up to and including the opening "[" of the rows.
void writeJsonHeader(std::string& out, sqlite3_stmt* statement, const std::string& extraMetaData);
void writeJsonRow(std::string& out, sqlite3_stmt* statement);
void writeJsonEnd(std::string& out, long long rowCount);

void writeCsvHeader(std::string& out, sqlite3_stmt* statement);
void writeCsvRow(std::string& out, sqlite3_stmt* statement);

void writeHtmlHeader(std::string& out, sqlite3_stmt* statement);
void writeHtmlRow(std::string& out, sqlite3_stmt* statement);
inline void writeHtmlEnd(std::string& out) { out += "</tbody>"; }

// A column name for people: the part before a "|type" suffix.
std::string displayColumnName(const std::string& name);

}  // namespace mosaro
