#pragma once
// The SQL functions every connection offers: concat(...) and
// unix_timestamp('YYYY-MM-DD hh:mm:ss').
#include <cstdint>
#include <string_view>

struct sqlite3;

namespace mosaro {

// SQLite's status of the registration.
int registerSqlFunctions(sqlite3* db);
// The civil time of the text as Unix seconds, with no zone applied; 0 for
// text of another form and for times before 1970.
std::int64_t unixTimestampOf(std::string_view text);

}  // namespace mosaro
