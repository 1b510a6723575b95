// Usage posts merged per second by the usage logger, and the time of each
// report over a database of (by default) 100,000 rows.
//
//   build/bench/usage_bench [posts] [rows]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "logHandler.h"
#include "sqliteDatabase.h"
#include "usageLogHandler.h"
#include "usageReports.h"

using namespace mosaro;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

double secondsSince(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

// Posts of 500 users on 200 videos, each a 30 s piece somewhere in the first ten minutes.
double mergePosts(const std::string& dbPath, int posts) {
    TUsageLogOptions o;
    o.databasePath = dbPath;
    o.schemaPath = std::string(MOSARO_BIN_DIR) + "/usagelogschema.sql";
    // All posts are queued before the logger starts, so the queue must hold every one of them.
    o.queueCapacity = static_cast<std::size_t>(posts) + 1;
    auto* logger = new TUsageLogHandler(o);
    for (int i = 0; i < posts; ++i) {
        auto e = std::make_unique<TUsageEntry>();
        // User and video repeat together after 1000 posts, but at another position: post 0 covers
        // seconds 0 to 30, post 1000 covers 400 to 430.
        e->userName = "user" + std::to_string(i % 500);
        e->domain = "BENCH";
        e->title = "Talk " + std::to_string(i % 200);
        e->folder = "Inbox";
        e->pid = 1000 + i % 200;
        e->length = 900;
        e->start = (i * 37) % 600;
        e->end = e->start + 30;
        logger->enqueue(std::move(e));
    }
    // Starts after the queue is filled, so building the entries is not part of the rate.
    const auto began = SteadyClock::now();
    logger->start();
    {
        // Watches the progress through a connection of its own, which the block closes before the
        // logger is stopped. The 20 ms poll bounds the error of the time.
        TSqlite3 reader(dbPath);
        while (dbValueInt(reader.queryValue("select count(*) from rawUsage"), 0) < posts)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = secondsSince(began);
    logger->stopAndFree(true, 3000);
    return seconds;
}

// Creates no tables, so mergePosts must have run on this database first. The recursive query
// counts from 1 to rows within one statement, and "%%" stands for a plain "%" next to the "%d"
// that takes rows.
void addRows(const std::string& dbPath, int rows) {
    TSqlite3 db(dbPath);
    // Rows lie one minute apart, so 100,000 of them span about 69 days. Users and pids cover the
    // same ranges as in mergePosts.
    db.executeFmt(
        "insert into rawUsage select 1700000000000 + value * 60000, 'user' || (value %% 500), 'BENCH', 'Talk', "
        "'Inbox', 1000 + value %% 200, 0, 0, value %% 600, 900, 0, '10.0.0.1', 's', -1, -1, -1, -1, -1, -1 "
        "from (with recursive n(value) as (select 1 union all select value + 1 from n where value < %d) "
        "select value from n)",
        {rows});
    // The second and third columns run from 1 to 200 and from 1 to 500, as many values as
    // mergePosts has videos and users.
    db.executeFmt(
        "insert into aggregateUsage select 1700000000000 + value * 60000, value %% 200 + 1, value %% 500 + 1, 0, "
        "value %% 600, value %% 600, 1700000000000 + value * 60000 from (with recursive n(value) as (select 1 union "
        "all select value + 1 from n where value < %d) select value from n)",
        {rows});
}

}  // namespace

int main(int argc, char** argv) {
    const int posts = argc > 1 ? std::stoi(argv[1]) : 20000;
    const int rows = argc > 2 ? std::stoi(argv[2]) : 100000;
    new TLogHandler();  // lines are queued, never written
    const fs::path dir = fs::temp_directory_path() / ("mosaro-usage-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string dbPath = (dir / "usage.db3").string();

    const double seconds = mergePosts(dbPath, posts);
    std::printf("merged %d usage posts in %.2f s: %.0f posts/s\n", posts, seconds, posts / seconds);

    addRows(dbPath, rows);
    // The raw count includes the merged posts: the defaults give 20,000 plus 100,000.
    TSqlite3 db(dbPath);
    std::printf("database: %lld raw rows, %lld aggregate rows\n",
                static_cast<long long>(dbValueInt(db.queryValue("select count(*) from rawUsage"), 0)),
                static_cast<long long>(dbValueInt(db.queryValue("select count(*) from aggregateUsage"), 0)));
    for (const char* q : {"users", "vids", "topvids", "vidbyday", "uservids", "vidusers", "allbymonth", "retention"}) {
        for (TSqlOutput kind : {TSqlOutput::Json, TSqlOutput::Csv, TSqlOutput::Html}) {
            // The lookup result is used unchecked, so each name in the list must be a known
            // report. The statement is built before the clock starts; the time covers the query
            // and its formatting.
            const std::string sql = usageReportStatement(*findUsageReport(q), TReportParams{"", "1"}, "");
            const auto began = SteadyClock::now();
            const std::string out = db.queryOutput(sql, kind);
            std::printf("%-10s %-4s %8.1f ms %9zu bytes\n", q,
                        kind == TSqlOutput::Json  ? "json"
                        : kind == TSqlOutput::Csv ? "csv"
                                                  : "html",
                        secondsSince(began) * 1000, out.size());
        }
    }
    // The database is still open here; Linux allows open files to be removed.
    fs::remove_all(dir);
    return 0;
}
