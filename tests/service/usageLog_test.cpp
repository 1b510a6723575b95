// The usage logger: the interval merge, the schema build and the worker that
// writes reports in arrival order, checked with the sqlite3 tool.
#include "usageLogHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "../utils/commandOutput.h"
#include "../utils/tempFolder.h"
#include "usageSqlite3.h"

namespace mosaro {
namespace {

const std::string kSchema = std::string(MOSARO_SOURCE_DIR) + "/service/programFolder/usagelogschema.sql";

std::string sqlite(const std::string& db, const std::string& sql) {
    // The statement sits in double quotes for the shell, so a double quote inside the SQL needs a
    // backslash. Errors are discarded, and a missing database or table simply reads as empty
    // output.
    return testing::commandOutput("sqlite3 '" + db + "' \"" + sql + "\" 2>/dev/null");
}

// The list stays sorted by start. A merged interval spans its reports, keeps the smallest time and
// adds up their full lengths, overlaps included: 0-30 and 20-60 give 0-60 with a total of 30 + 40
// = 70. A report from 50 to 40 has its start pulled back to 40 and adds 0.
TEST(MergeInterval, ReportsOfOneUserOnOneVideo) {
    struct Report {
        double start, end;
        std::int64_t time;
    };
    struct Row {
        const char* name;
        std::vector<Report> reports;
        std::vector<TInterval> expected;  // start, end, time, total
    } rows[] = {
        {"overlap joins", {{0, 30, 5}, {20, 60, 9}}, {{false, 0, 60, 5, 70}}},
        {"earlier report goes first", {{100, 120, 1}, {10, 20, 2}}, {{false, 10, 20, 2, 10}, {false, 100, 120, 1, 20}}},
        {"contained interval adds its time", {{0, 60, 3}, {10, 20, 1}}, {{false, 0, 60, 1, 70}}},
        {"start after end is empty", {{50, 40, 1}}, {{false, 40, 40, 1, 0}}},
        {"bridging report swallows the next", {{0, 10, 1}, {20, 30, 2}, {5, 25, 3}}, {{false, 0, 30, 1, 40}}},
        {"touching ends merge", {{0, 10, 1}, {10, 20, 2}}, {{false, 0, 20, 1, 20}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<TInterval> list;
        for (const Report& rep : r.reports) mergeInterval(list, rep.start, rep.end, rep.time);
        // An ASSERT, because the loop below uses one index for both lists.
        ASSERT_EQ(list.size(), r.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].start, r.expected[i].start);
            EXPECT_EQ(list[i].end, r.expected[i].end);
            EXPECT_EQ(list[i].time, r.expected[i].time);
            EXPECT_EQ(list[i].total, r.expected[i].total);
        }
    }
}

TEST(SplitSqlStatements, EndsAtCompleteStatements) {
    EXPECT_EQ(splitSqlStatements(" a ; b;\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitSqlStatements("insert into t values('x;y'); select 1"),
              (std::vector<std::string>{"insert into t values('x;y')", "select 1"}));
    // The semicolon inside the trigger body does not end the statement; the one after end does.
    // The last statement needs no semicolon at all.
    EXPECT_EQ(splitSqlStatements("create trigger g after insert on t begin delete from u; end; select 2"),
              (std::vector<std::string>{"create trigger g after insert on t begin delete from u; end", "select 2"}));
}

TEST(UsageSqlite3, BuildsTheSchemaIntoAnEmptyFileAndSkipsDrops) {
    testing::TempFolder dir;
    const std::string db = dir.write("usage.db3", "");
    // The broken statement must not stop the build: the count of 2 below needs the insert that
    // follows it. A second build would run both inserts again and raise that count.
    const std::string schema = dir.write("schema.sql",
                                         "drop table keep; create table keep(n integer); insert into keep values(1);\n"
                                         "create table t(s text); insert into t values('a;b'); bogus statement;\n"
                                         "insert into keep values(2)");
    { TUsageSqlite3 usage(db, schema); }
    EXPECT_EQ(sqlite(db, "select count(*) from keep; select s from t"), "2\na;b\n");
    { TUsageSqlite3 again(db, schema); }  // big enough now: not built twice
    EXPECT_EQ(sqlite(db, "select count(*) from keep"), "2\n");
    try {
        TUsageSqlite3 missing(dir.file("other.db3"), dir.file("none.sql"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot build usage database");
    }
}

TEST(TObjQueue, FirstInFirstOutAndDropsTheOldestWhenFull) {
    TObjQueue<int> q(2);
    for (int i = 1; i <= 3; ++i) q.push(std::make_unique<int>(i));
    // With room for two, pushing 3 discards 1. takeDropped() hands out the count and sets it back
    // to 0, as the last check shows.
    EXPECT_EQ(q.takeDropped(), 1u);
    EXPECT_EQ(*q.tryTake(), 2);
    EXPECT_EQ(*q.tryTake(), 3);
    EXPECT_EQ(q.tryTake(), nullptr);
    EXPECT_EQ(q.takeDropped(), 0u);
}

TUsageEntry report(const std::string& user, std::int64_t pid, double start, double end, bool live = false) {
    TUsageEntry e;
    e.userName = user;
    e.domain = "TESTHOST";
    e.fullName = user + " full";
    // The title follows from pid, so reports with the same pid describe the same video.
    e.title = "Talk " + std::to_string(pid);
    e.folder = "Inbox";
    e.pid = pid;
    e.length = 100;
    e.start = start;
    e.end = end;
    e.live = live;
    e.clientAddress = "127.0.0.1";
    return e;
}

TEST(TUsageLogHandler, WritesQueuedReportsAndMergesThemBeforeItStops) {
    testing::TempFolder dir;
    TUsageLogOptions o;
    o.databasePath = dir.file("usage.db3");
    o.schemaPath = kSchema;
    // The test never deletes this pointer: stopAndFree() is the last use of the logger.
    auto* logger = new TUsageLogHandler(o);
    // Queued before the thread runs: the stop still writes every one.
    for (const TUsageEntry& e : {report("alice", 1, 0, 30), report("alice", 1, 20, 60), report("O'Brien", 2, 100, 120),
                                 report("O'Brien", 2, 10, 20), report("bob", 3, 0, 1.5, true),
                                 report("bob", 3, 0, 10, true), report("carol", 1, 50, 40)})
        logger->enqueue(std::make_unique<TUsageEntry>(e));
    logger->start();
    logger->stopAndFree(true, 3000);
    const std::string& db = o.databasePath;
    EXPECT_EQ(sqlite(db, "select count(*) from rawUsage"), "7\n");
    // Seven reports make five rows. O'Brien's two do not overlap and stay apart. Bob's live
    // reports total 10, not 11.5, so the one of 1.5 adds nothing. Carol's is cut to an empty
    // 40-40, although rawUsage keeps her 50 and 40. Capitals sort before small letters, which puts
    // O'Brien first.
    EXPECT_EQ(sqlite(db,
                     "select u.name, v.pid, a.start, a.\\\"end\\\", a.accumTime from aggregateUsage a "
                     "join user u using(userId) join video v using(videoId) order by u.name, a.start"),
              "O'Brien|2|10.0|20.0|10.0\nO'Brien|2|100.0|120.0|20.0\nalice|1|0.0|60.0|70.0\n"
              "bob|3|0.0|10.0|10.0\ncarol|1|40.0|40.0|0.0\n");
    EXPECT_EQ(sqlite(db, "select start, \\\"end\\\" from rawUsage where username = 'carol'"), "50.0|40.0\n");
    // The minimum of the comparison is 1 only if lastTime is positive in every row.
    EXPECT_EQ(sqlite(db, "select count(*), min(lastTime > 0) from aggregateUsage"), "5|1\n");
    EXPECT_EQ(sqlite(db, "select name, fullname from user order by userId"),
              "alice|alice full\nO'Brien|O'Brien full\nbob|bob full\ncarol|carol full\n");
    EXPECT_EQ(sqlite(db, "select count(*) from video"), "3\n");
}

TEST(TUsageLogHandler, OpensTheDatabaseAgainAfterAFailure) {
    testing::TempFolder dir;
    TUsageLogOptions o;
    o.databasePath = dir.file("later/usage.db3");
    o.schemaPath = kSchema;
    o.reopenIntervalMs = 50;
    auto* logger = new TUsageLogHandler(o);
    logger->start();
    logger->enqueue(std::make_unique<TUsageEntry>(report("alice", 1, 0, 30)));
    // The folder of the database does not exist yet, so it cannot be opened. The pause leaves time
    // for a failed attempt before the folder appears, and the report queued meanwhile must not be
    // lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::filesystem::create_directory(dir.file("later"));
    // Polls for 200 times 25 ms, about 5 seconds, before the test gives up. Until the table exists
    // the tool's output is empty and the loop goes on.
    for (int i = 0; i < 200 && sqlite(o.databasePath, "select count(*) from rawUsage") != "1\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    logger->stopAndFree(true, 3000);
    EXPECT_EQ(sqlite(o.databasePath, "select count(*) from aggregateUsage"), "1\n");
}

}  // namespace
}  // namespace mosaro
