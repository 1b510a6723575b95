// The SQLite layer: statement texts, the step loop's outputs to the byte,
// retries against a second connection's lock, interrupts and errors.
#include "sqliteDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "../utils/tempFolder.h"
#include "sqlFunctions.h"

namespace mosaro {
namespace {

// Runs a shell command and returns its whole standard output, or "" if it can't be started. The
// tests use it to look at the database file through the sqlite3 program, independent of the
// connection under test.
std::string run(const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
}

class SqliteTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: path needs dir, db needs path, and
    // the database is closed before its folder goes.
    testing::TempFolder dir;
    std::string path = dir.file("t.db3");
    TSqlite3 db{path};

    void fill(int rows) {
        db.execute("create table t(n integer, title text)");
        // One transaction around the loop spares a commit, and with it a disk sync, for each row.
        db.execute("begin");
        for (int i = 1; i <= rows; ++i) db.executeFmt("insert into t values(%d, %s)", {i, "row " + std::to_string(i)});
        db.execute("commit");
    }
};

TEST(FormatSql, PlaceholdersAndArguments) {
    // The rows show the conversions: %s doubles quotes, while %S adds the outer quotes and leaves
    // inner ones alone. Text that is no number, or a real beyond the range of double such as
    // 1e400, becomes 0. An unknown placeholder prints nothing yet uses up its argument, so in
    // "a%xb %d" the 7 goes to %d.
    struct Row {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    } rows[] = {
        {"name = %s", {"O'Brien"}, "name = 'O''Brien'"},
        {"n = %d", {"abc"}, "n = 0"},
        {"n = %d", {"9000000000"}, "n = 9000000000"},
        {"100%%", {}, "100%"},
        {"x = %f", {"0.5"}, "x = 0.5"},
        {"x = %f", {"1e400"}, "x = 0"},
        {"a%xb %d", {"skipped", "7"}, "ab 7"},
        {"raw %S", {"it's"}, "raw 'it's'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        std::vector<SqlArg> a(r.args.begin(), r.args.end());
        std::string out;
        // A braced list has a fixed length in the source, so each argument count needs its own
        // call. A row with more than two arguments would need a further case, as the default
        // passes on just two.
        switch (a.size()) {
            case 0:
                out = formatSql(r.format, {});
                break;
            case 1:
                out = formatSql(r.format, {a[0]});
                break;
            default:
                out = formatSql(r.format, {a[0], a[1]});
                break;
        }
        EXPECT_EQ(out, r.expected);
    }
    // A double is written in its short form, not as 0.10000000000000001.
    EXPECT_EQ(formatSql("x = %f", {0.1}), "x = 0.1");
    // Two placeholders with one argument are an error, not a silent blank.
    EXPECT_THROW(formatSql("%d %d", {1}), SQLException);
}

TEST_F(SqliteTest, JsonPagesAndCountsEveryRow) {
    fill(30);
    // Offset 0 with a page of 25 yields rows 1 to 25, while rowcount still reports all 30.
    std::string first = db.queryJson("select n, title from t order by n", 0, {}, 25);
    EXPECT_NE(first.find("[1,\"row 1\"]"), std::string::npos);
    // The double bracket closes the row and the list, so row 25 is the last one on the page.
    EXPECT_NE(first.find("[25,\"row 25\"]]"), std::string::npos);
    EXPECT_EQ(first.find("row 26"), std::string::npos);
    EXPECT_NE(first.find("\"rowcount\": 30}"), std::string::npos);
    // Offset 25 skips 25 rows; the page then starts at row 26 and holds the remaining five.
    std::string rest = db.queryJson("select n, title from t order by n", 25, {}, 25);
    EXPECT_NE(rest.find("\"rows\":[[26,\"row 26\"],"), std::string::npos);
    EXPECT_NE(rest.find("[30,\"row 30\"]], \"rowcount\": 30}"), std::string::npos);
}

TEST_F(SqliteTest, JsonDocumentToTheByte) {
    db.execute("create table v(id integer, big integer, pct real, name text, note text, pid integer)");
    db.execute("insert into v values(1, 3000000000, 33.3333, 'a\"b', null, 5)");
    // An integer beyond 32 bits such as 3000000000 is written as a string although its field type
    // stays int, and 33.3333 is cut to two decimals. In an alias like "pid|string" the part before
    // the bar is the name and the part after it sets the type.
    EXPECT_EQ(db.queryJson("select id, big, pct, name, note, cast(pid as text) as \"pid|string\" from v", 0),
              "{\"success\": true, \"metaData\": {\"successProperty\": \"success\", \"totalProperty\": \"rowcount\", "
              "\"root\": \"rows\", \"fields\":[{\"mapping\": \"0\", \"name\": \"id\", \"type\": \"int\"},"
              "{\"mapping\": \"1\", \"name\": \"big\", \"type\": \"int\"},"
              "{\"mapping\": \"2\", \"name\": \"pct\", \"type\": \"float\"},"
              "{\"mapping\": \"3\", \"name\": \"name\", \"type\": \"string\"},"
              "{\"mapping\": \"4\", \"name\": \"note\", \"type\": \"string\"},"
              "{\"mapping\": \"5\", \"name\": \"pid\", \"type\": \"string\"}]}, "
              "\"rows\":[[1,\"3000000000\",33.33,\"a\\u0022b\",null,\"5\"]], \"rowcount\": 1}");
    // Without rows the document is still complete, with an empty list and a count of 0.
    std::string empty = db.queryJson("select id from v where id = 99", 0);
    EXPECT_NE(empty.find("\"rows\":[], \"rowcount\": 0}"), std::string::npos) << empty;
}

TEST_F(SqliteTest, CsvAndHtmlOutputs) {
    db.execute("create table v(title text, pct real, n integer, pid text)");
    db.execute("insert into v values('Say \"hi\" <b>', 12.5, null, '7')");
    // Headings get a capital first letter and lose the type after the bar. Quotes are doubled,
    // reals carry two decimals, and null is written as a bare word, where the HTML output below
    // leaves the cell empty.
    EXPECT_EQ(db.queryCsv("select title, pct, n, pid as \"pid|string\" from v", 0),
              "\"Title\",\"Pct\",\"N\",\"Pid\"\r\n\"Say \"\"hi\"\" <b>\",12.50,null,\"7\"\r\n");
    EXPECT_EQ(db.queryHtml("select title, n from v", 0),
              "<thead><tr><th>Title</th><th>N</th></tr></thead><tbody>"
              "<tr><td>Say &quot;hi&quot; &lt;b&gt;</td><td></td></tr></tbody>");
    // The heading comes from the statement's columns, so it is there even when no row matches.
    EXPECT_EQ(db.queryHtml("select title from v where 0", 0), "<thead><tr><th>Title</th></tr></thead><tbody></tbody>");
}

TEST_F(SqliteTest, ResultSetValuesAndNames) {
    db.execute("create table v(Title text, big integer, low integer, f real, b blob)");
    db.execute("insert into v values('x', 3000000000, -3000000000, 1.5, x'00')");
    TDBResultSet& rs = db.query("select * from v");
    ASSERT_EQ(rs.getRowCount(), 1);
    // Column names are found without regard to case: TITLE matches Title.
    EXPECT_EQ(std::get<std::string>(rs.getValueByName(0, "TITLE")), "x");
    // Integers outside the 32-bit range are held as text, on the negative side too.
    EXPECT_EQ(std::get<std::string>(rs.getValue(0, 1)), "3000000000");
    EXPECT_EQ(std::get<std::string>(rs.getValue(0, 2)), "-3000000000");
    EXPECT_EQ(std::get<double>(rs.getValue(0, 3)), 1.5);
    // A blob isn't delivered; its cell holds the empty alternative.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rs.getValue(0, 4)));
    EXPECT_THROW(rs.getValueByName(0, "missing"), SQLException);
    TDBResultSet& ins = db.query("insert into v(Title) values(%s)", {"y"});
    EXPECT_EQ(ins.getChanges(), 1);
    // The table had one row, so the new one gets row id 2.
    EXPECT_EQ(ins.getLastInsertId(), 2);
    EXPECT_TRUE(isDbNull(db.queryValue("select Title from v where 0")));
    // queryValue turns a failed statement into null just as it does an empty result, whereas
    // execute throws.
    EXPECT_TRUE(isDbNull(db.queryValue("select nonsense from nowhere")));
    EXPECT_EQ(run("sqlite3 '" + path + "' 'select count(*) from v'"), "2\n");
}

TEST_F(SqliteTest, SqlFunctions) {
    // A zone away from UTC shows that the function reads its text as UTC: as Berlin time,
    // 1970-01-02 00:00:00 would give 82800 instead of 86400. A number, unreadable text, a month 13
    // and a time before 1970 all give 0.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct Row {
        const char* expr;
        std::int64_t expected;
    } rows[] = {{"unix_timestamp('1970-01-02 00:00:00')", 86400},
                {"unix_timestamp('2024-02-29 12:30:05')", 1709209805},
                {"unix_timestamp(86400)", 0},
                {"unix_timestamp('yesterday')", 0},
                {"unix_timestamp('1969-12-31 23:59:59')", 0},
                {"unix_timestamp('2024-13-01 00:00:00')", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expr);
        EXPECT_EQ(dbValueInt(db.queryValue(std::string("select ") + r.expr), -1), r.expected);
    }
    // TZ belongs to the whole process, so it is taken back before other tests run.
    unsetenv("TZ");
    tzset();
    // Integers and text are joined; the real 2.5 and the null add nothing.
    EXPECT_EQ(std::get<std::string>(db.queryValue("select concat(1, 'a', 3000000000, 2.5, null)")), "1a3000000000");
}

TEST_F(SqliteTest, ErrorsCarryTheStatement) {
    db.execute("create table v(n integer not null)");
    try {
        db.execute("insert into v values(null)");
        FAIL() << "no exception";
    } catch (const SQLException& e) {
        // The exact spacing matters: an error while stepping puts the statement right after the
        // bracket, one while compiling puts a space before it, and a failed open has no statement
        // and leaves "[ ]".
        EXPECT_STREQ(e.what(), "NOT NULL constraint failed: v.n [insert into v values(null)]");
    }
    try {
        db.execute("selec 1");
        FAIL() << "no exception";
    } catch (const SQLException& e) {
        EXPECT_STREQ(e.what(), "near \"selec\": syntax error [ selec 1]");
    }
    // A separate reader sees 0 rows, so the refused insert left nothing behind.
    EXPECT_EQ(run("sqlite3 '" + path + "' 'select count(*) from v'"), "0\n");
    try {
        TSqlite3 bad(dir.file("missing/x.db3"));
        FAIL() << "no exception";
    } catch (const SQLException& e) {
        EXPECT_STREQ(e.what(), "unable to open database file [ ]");
    }
}

TEST_F(SqliteTest, LockedDatabaseIsRetriedWithoutDuplicates) {
    fill(3);
    // Locks are held per connection, so a second one on the same file is needed to get in the way
    // of db.
    TSqlite3 other(path);
    other.execute("begin exclusive");
    // The lock goes after 400 ms, while the main thread is inside db's retries. Until the join
    // below, that thread alone uses the other connection.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.execute("commit");
    });
    // Both the prepare (schema read) and the steps meet the lock.
    std::string csv = db.queryCsv("select n from t order by n", 0);
    db.execute("insert into t values(4, 'four')");
    release.join();
    // Each row appears once, so the retry did not begin the output again after part of it was
    // written.
    EXPECT_EQ(csv, "\"N\"\r\n1\r\n2\r\n3\r\n");
    // The three filled rows and one insert make 4; a retried insert that ran twice would give 5.
    EXPECT_EQ(run("sqlite3 '" + path + "' 'select count(*) from t'"), "4\n");

    other.execute("begin exclusive");
    // With a limit of 0 the first refusal is final, and the error names the lock instead of the
    // statement.
    db.setBusyLimit(std::chrono::milliseconds(0));
    try {
        db.execute("insert into t values(5, 'five')");
        FAIL() << "no exception";
    } catch (const SQLException& e) {
        EXPECT_STREQ(e.what(), "DB Locked");
    }
    other.execute("commit");
}

TEST_F(SqliteTest, InterruptFromAnotherThread) {
    // The interrupt may come before the query has started or while it runs. Either way it has to
    // end the statement, because the recursion below has no limit and would not finish by itself.
    std::thread stopper([&] { db.interrupt(); });
    EXPECT_THROW(db.queryValue("with recursive n(v) as (select 0 union all select v + 1 from n) "
                               "select count(*) from n"),
                 InterruptedException);
    stopper.join();
    // The flag is spent: the next statement runs.
    EXPECT_EQ(dbValueInt(db.queryValue("select 1"), 0), 1);
}

}  // namespace
}  // namespace mosaro
