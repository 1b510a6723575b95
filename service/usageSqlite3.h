#pragma once
// The usage database: a connection that builds its tables from the schema
// file of the program folder when the file is new.
#include <string>
#include <vector>

#include "sqliteDatabase.h"

namespace mosaro {

// The statements of a schema text, each ended at a ";" where SQLite sees a
// complete statement (so ";" inside literals and triggers stays), trimmed,
// without the ";" and without empty pieces.
std::vector<std::string> splitSqlStatements(const std::string& text);

class TUsageSqlite3 : public TSqlite3 {
public:
    // Builds the schema when the file is missing or smaller than 64 bytes.
    TUsageSqlite3(const std::string& path, const std::string& schemaPath);

    // Raises "Cannot build usage database" when the schema file is missing or
    // empty; a failing statement is logged and the build goes on.
    void buildSchema(const std::string& schemaPath);
};

}  // namespace mosaro
