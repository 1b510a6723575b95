#pragma once
// One connection to one SQLite file: statement texts from a format, prepare
// and step with retries while another connection holds the file, and rows as
// a result set or straight as JSON, CSV or an HTML table body.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dbResultSet.h"
#include "exceptions.h"
#include "sqlFormat.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mosaro {

MOSARO_EXCEPTION_CLASS(SQLException, Exception);

class TSqlite3;

class TPreparedStatement {
public:
    TPreparedStatement(TSqlite3& db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~TPreparedStatement();
    TPreparedStatement(const TPreparedStatement&) = delete;
    TPreparedStatement& operator=(const TPreparedStatement&) = delete;
    // Null for a text without a statement (blank or a comment).
    sqlite3_stmt* handle() const { return statement_; }

private:
    TSqlite3& db_;
    sqlite3_stmt* statement_;
};

enum class TSqlOutput { None = 0, ResultSet = 1, Json = 2, Csv = 3, Html = 4 };

inline constexpr std::int64_t kAllRows = 2147483647;

class TSqlite3 {
public:
    // Opens the file, creating it when missing; SQLException on failure.
    explicit TSqlite3(const std::string& path);
    virtual ~TSqlite3();
    TSqlite3(const TSqlite3&) = delete;
    TSqlite3& operator=(const TSqlite3&) = delete;

    // 0 passes; any other status raises errmsg + " [ " + statement + "]".
    int check(int status);
    std::unique_ptr<TPreparedStatement> prepare(const std::string& text);
    void execute(const std::string& text);
    void executeFmt(std::string_view format, std::initializer_list<SqlArg> args = {});
    // Owned by this object until freeResults.
    TDBResultSet& query(std::string_view format, std::initializer_list<SqlArg> args = {});
    // First column of the first row; null on any failure or without rows.
    TDbValue queryValue(std::string_view format, std::initializer_list<SqlArg> args = {});
    void freeResults();
    std::string queryJson(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args = {},
                          std::int64_t limit = kAllRows);
    std::string queryCsv(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args = {},
                         std::int64_t limit = kAllRows);
    std::string queryHtml(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args = {},
                          std::int64_t limit = kAllRows);
    // statementText is complete: no placeholders are read in it.
    std::string queryOutput(const std::string& statementText, TSqlOutput kind, std::int64_t offset = 0,
                            std::int64_t limit = kAllRows);
    // The step loop. result receives the rows for TSqlOutput::ResultSet;
    // the text is returned for JSON, CSV and HTML.
    std::string runStatement(TPreparedStatement& statement, TSqlOutput kind, TDBResultSet* result = nullptr,
                             const std::string& extraMetaData = "", std::int64_t limit = kAllRows,
                             std::int64_t offset = 0);

    // Makes the running statement (or a retry pause) stop with
    // InterruptedException "Interrupted db". Any thread may call it.
    void interrupt();
    // Called from the progress handler every 5000 steps and at each retry pause.
    void setProgressCallback(std::function<void()> callback) { progress_ = std::move(callback); }
    // How long a busy database is retried before "DB Locked" (300 s).
    void setBusyLimit(std::chrono::milliseconds limit) { busyLimit_ = limit; }

    const std::string& path() const { return path_; }
    const std::string& statementText() const { return statementText_; }
    sqlite3* handle() const { return db_; }

private:
    static int progressHandler(void* self);
    // Waits ms unless interrupted; raises InterruptedException when interrupted.
    void pause(int ms);
    bool takeInterrupt() { return interrupted_.exchange(false); }
    // One attempt of the step loop; the final status.
    int stepAttempt(sqlite3_stmt* st, TSqlOutput kind, TDBResultSet* result, std::string& out,
                    const std::string& extraMetaData, std::int64_t limit, std::int64_t offset);

    std::string path_;
    std::string statementText_;
    std::vector<std::unique_ptr<TDBResultSet>> results_;
    std::atomic<bool> interrupted_{false};
    sqlite3* db_ = nullptr;
    std::function<void()> progress_;
    std::chrono::milliseconds busyLimit_{300000};
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
};

}  // namespace mosaro
