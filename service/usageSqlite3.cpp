/*
 * Opens the usage database and, when its file is new or nearly empty, fills it from a schema text.
 * The constructor lets the base class open the file and then tests its size; buildSchema reads the
 * schema, splits it and executes the pieces one after another. A failing statement does not stop
 * the ones after it, but a schema text that comes out empty raises an exception.
 */
#include "usageSqlite3.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "logHandler.h"
#include "textUtils.h"

namespace mosaro {

namespace {

bool needsSchema(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec || size < 64;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::string> splitSqlStatements(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    auto finish = [&] {
        if (!current.empty() && current.back() == ';') current.pop_back();
        std::string piece = trimText(current);
        if (!piece.empty()) out.push_back(piece);
        current.clear();
    };
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t semi = text.find(';', pos);
        std::size_t end = semi == std::string::npos ? text.size() : semi + 1;
        current.append(text, pos, end - pos);
        pos = end;
        // The first ";" in "insert into t values('a;b');" lies inside a literal, so the piece is
        // not complete yet and grows on to the next one.
        if (semi == std::string::npos || sqlite3_complete(current.c_str())) finish();
    }
    // Text whose last ";" SQLite did not accept as an end, such as an unfinished trigger, is still
    // in current here.
    finish();
    return out;
}

// Opening creates a missing file empty, so the size test after it covers both.
TUsageSqlite3::TUsageSqlite3(const std::string& path, const std::string& schemaPath) : TSqlite3(path) {
    if (needsSchema(path)) buildSchema(schemaPath);
}

void TUsageSqlite3::buildSchema(const std::string& schemaPath) {
    if (hasLog()) getLog().warning("Building usage database");
    const std::string text = readWholeFile(schemaPath);
    if (text.empty()) {
        if (hasLog()) getLog().severe("Cannot build usage database");
        throw Exception("Cannot build usage database");
    }
    for (const std::string& statement : splitSqlStatements(text)) {
        if (startsWith(statement, "drop")) continue;
        if (hasLog()) getLog().finestFmt("building usage db: %s", statement);
        try {
            execute(statement);
        } catch (const InterruptedException&) {
            // An interruption has to end the build, not be logged as one more bad statement.
            throw;
        } catch (const std::exception& e) {
            if (hasLog()) getLog().warningFmt("While building usage db: %s", std::string(e.what()));
        }
    }
}

}  // namespace mosaro
