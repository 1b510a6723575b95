/*
 * Runs SQL on one SQLite connection and repeats work that meets a lock. The query methods build
 * their text, pass it to prepare and then to runStatement, which calls stepAttempt until the
 * statement finishes, fails, is interrupted or has met locks for longer than busyLimit_. Each
 * attempt begins with empty output, so a repeat never doubles rows. interrupt() sets a flag that
 * either the progress handler takes during a step or pause takes between attempts.
 */
#include "sqliteDatabase.h"

#include <sqlite3.h>

#include <random>

#include "logHandler.h"
#include "sqlFunctions.h"
#include "sqlOutputs.h"

namespace mosaro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Gives 0 to n - 1, so n must be at least 1. One generator per thread needs no lock.
int randomBelow(int n) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, n - 1)(generator);
}

bool looksLocked(int rc, const std::string& message) {
    // "ocked" matches both "Locked" and "locked", whatever the status code says.
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || message.find("ocked") != std::string::npos ||
           message.find("readonly") != std::string::npos;
}

}  // namespace

TPreparedStatement::~TPreparedStatement() {
    // Errors of the last step were reported by the step loop already.
    if (statement_) sqlite3_finalize(statement_);
}

TSqlite3::TSqlite3(const std::string& path) : path_(path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = registerSqlFunctions(db_);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails; it holds the message and
        // still has to be closed. The message is copied first because closing frees it. The
        // destructor does not run after a throwing constructor, so the closing must happen here.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SQLException(message + " [ " + statementText_ + "]");
    }
    // A short wait inside SQLite; longer contention goes through the retry loop.
    sqlite3_busy_timeout(db_, 200);
    // The handler is how a long statement reports progress and notices interrupt(). It keeps a
    // plain pointer to this object, which therefore must stay at its address.
    sqlite3_progress_handler(db_, 5000, &TSqlite3::progressHandler, this);
}

TSqlite3::~TSqlite3() {
    results_.clear();
    // With sqlite3_close_v2 a connection that still has open statements lives on inside SQLite
    // until the last one is finalized.
    sqlite3_close_v2(db_);
}

int TSqlite3::progressHandler(void* self) {
    auto* db = static_cast<TSqlite3*>(self);
    if (db->progress_) db->progress_();
    // A value other than 0 makes the running step end with SQLITE_INTERRUPT, which runStatement
    // turns into InterruptedException. Taking the flag also clears it for the next statement.
    return db->takeInterrupt() ? 1 : 0;
}

void TSqlite3::interrupt() {
    interrupted_ = true;
    // A pause may have tested the flag but not yet be asleep. It holds the mutex in that gap, so
    // taking the mutex here keeps the wake-up from being lost.
    std::lock_guard lock(pauseMutex_);
    pauseWake_.notify_all();
}

void TSqlite3::pause(int ms) {
    if (progress_) progress_();
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_.load(); });
    if (takeInterrupt()) throw InterruptedException("Interrupted db");
}

int TSqlite3::check(int status) {
    if (status == SQLITE_OK) return status;
    throw SQLException(std::string(sqlite3_errmsg(db_)) + " [ " + statementText_ + "]");
}

std::unique_ptr<TPreparedStatement> TSqlite3::prepare(const std::string& text) {
    statementText_ = text;
    const auto began = SteadyClock::now();
    for (;;) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &st, nullptr);
        if (rc == SQLITE_OK) return std::make_unique<TPreparedStatement>(*this, st);
        sqlite3_finalize(st);
        std::string message = sqlite3_errmsg(db_);
        // Preparing reads the schema and can meet a lock too. Such failures are repeated every 500
        // ms for about 10 seconds, a limit separate from busyLimit_; other errors are thrown at
        // once.
        if (!looksLocked(rc, message) || SteadyClock::now() - began >= std::chrono::seconds(10))
            throw SQLException(message + " [ " + text + "]");
        if (hasLog()) getLog().fine("DB locked while preparing statement");
        pause(500);
    }
}

int TSqlite3::stepAttempt(sqlite3_stmt* st, TSqlOutput kind, TDBResultSet* result, std::string& out,
                          const std::string& extraMetaData, std::int64_t limit, std::int64_t offset) {
    // The first step comes before any header, so that the JSON header can look at a row.
    int rc = sqlite3_step(st);
    std::int64_t passed = 0;
    // Skips rows by stepping over them: with offset 2 the third row is current afterwards. If the
    // rows run out first, passed is their number.
    for (; rc == SQLITE_ROW && passed < offset; ++passed) rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (kind == TSqlOutput::None) {
        while (rc == SQLITE_ROW) rc = sqlite3_step(st);
        return rc;
    }
    if (kind == TSqlOutput::Json) {
        writeJsonHeader(out, st, extraMetaData);
        // JSON reports the full row count, so stepping goes on past the limit. With 10 rows,
        // offset 2 and limit 3, rows 3 to 5 are written and total ends at 10.
        std::int64_t written = 0, total = passed;
        for (; rc == SQLITE_ROW; ++total, rc = sqlite3_step(st)) {
            if (written >= limit) continue;
            if (written++) out += ',';
            writeJsonRow(out, st);
        }
        if (rc == SQLITE_DONE) writeJsonEnd(out, total);
        return rc;
    }
    if (kind == TSqlOutput::ResultSet && result) result->readColumns(st);
    if (kind == TSqlOutput::Csv) writeCsvHeader(out, st);
    if (kind == TSqlOutput::Html) writeHtmlHeader(out, st);
    // The other forms report no total and stop stepping once the limit is reached.
    for (std::int64_t written = 0; rc == SQLITE_ROW && written < limit; ++written, rc = sqlite3_step(st)) {
        if (kind == TSqlOutput::ResultSet && result) result->addRow(st);
        if (kind == TSqlOutput::Csv) writeCsvRow(out, st);
        if (kind == TSqlOutput::Html) writeHtmlRow(out, st);
    }
    if (kind == TSqlOutput::Html) writeHtmlEnd(out);
    // A row still waiting means the limit was reached, which counts as finished; otherwise
    // runStatement would take SQLITE_ROW for an error.
    return rc == SQLITE_ROW ? SQLITE_DONE : rc;
}

std::string TSqlite3::runStatement(TPreparedStatement& statement, TSqlOutput kind, TDBResultSet* result,
                                   const std::string& extraMetaData, std::int64_t limit, std::int64_t offset) {
    sqlite3_stmt* st = statement.handle();
    if (!st) return "";
    const auto began = SteadyClock::now();
    std::string out;
    for (;;) {
        // An attempt may have written rows before it met the lock, so text and result rows are
        // dropped before the next one.
        out.clear();
        if (result) result->clearRows();
        int rc = stepAttempt(st, kind, result, out, extraMetaData, limit, offset);
        // The message is copied before the reset, which may replace it. The reset ends the attempt
        // and rewinds the statement for the next.
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(st);
        if (rc == SQLITE_DONE) break;
        if (rc == SQLITE_INTERRUPT) {
            // The handler has already taken the flag; this drops a second request that came in
            // meanwhile, so that it does not stop the next statement.
            interrupted_ = false;
            throw InterruptedException("Interrupted db");
        }
        if (rc == SQLITE_MISUSE) throw SQLException("SQLITE MISUSE: " + message + " [" + statementText_ + "]");
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) throw SQLException(message + " [" + statementText_ + "]");
        if (SteadyClock::now() - began > busyLimit_) {
            if (hasLog()) getLog().severe("DB Locked");
            throw SQLException("DB Locked");
        }
        // Waits 100 to 1099 ms. The random part keeps connections waiting for the same lock from
        // trying again in step.
        pause(100 + randomBelow(1000));
    }
    if (kind == TSqlOutput::ResultSet && result) {
        const char* sql = sqlite3_sql(st);
        // Both numbers belong to the connection, not the statement, so they are stored before
        // another statement can replace them.
        if (!sql || std::string_view(sql).rfind("select", 0) != 0)
            result->setChanges(sqlite3_changes(db_), sqlite3_last_insert_rowid(db_));
    }
    return out;
}

void TSqlite3::execute(const std::string& text) {
    auto statement = prepare(text);
    runStatement(*statement, TSqlOutput::None);
}

void TSqlite3::executeFmt(std::string_view format, std::initializer_list<SqlArg> args) {
    execute(formatSql(format, args));
}

TDBResultSet& TSqlite3::query(std::string_view format, std::initializer_list<SqlArg> args) {
    auto statement = prepare(formatSql(format, args));
    const char* sql = statement->handle() ? sqlite3_sql(statement->handle()) : "";
    // Stored before it is filled, so a failed query leaves its result here until freeResults. The
    // vector holds pointers, so references returned earlier stay valid when it grows.
    results_.push_back(std::make_unique<TDBResultSet>(sql ? sql : ""));
    runStatement(*statement, TSqlOutput::ResultSet, results_.back().get());
    return *results_.back();
}

TDbValue TSqlite3::queryValue(std::string_view format, std::initializer_list<SqlArg> args) {
    try {
        TDBResultSet& rs = query(format, args);
        if (rs.getRowCount() > 0) return rs.getFirstRowValue(0);
    } catch (const InterruptedException&) {
        // Passed on so that an interrupt reaches the caller and is not mistaken for a missing
        // value.
        throw;
    } catch (const std::exception&) {
    }
    return TDbNull{};
}

void TSqlite3::freeResults() { results_.clear(); }

std::string TSqlite3::queryOutput(const std::string& statementText, TSqlOutput kind, std::int64_t offset,
                                  std::int64_t limit) {
    auto statement = prepare(statementText);
    return runStatement(*statement, kind, nullptr, "", limit, offset);
}

std::string TSqlite3::queryJson(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args,
                                std::int64_t limit) {
    return queryOutput(formatSql(format, args), TSqlOutput::Json, offset, limit);
}

std::string TSqlite3::queryCsv(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args,
                               std::int64_t limit) {
    return queryOutput(formatSql(format, args), TSqlOutput::Csv, offset, limit);
}

std::string TSqlite3::queryHtml(std::string_view format, std::int64_t offset, std::initializer_list<SqlArg> args,
                                std::int64_t limit) {
    return queryOutput(formatSql(format, args), TSqlOutput::Html, offset, limit);
}

}  // namespace mosaro
