/*
 * Moves queued viewing reports into SQLite on a worker thread. Callers get the shared instance and
 * push entries; execute opens the database, takes one entry at a time and writes it in its own
 * transaction: the raw row first, then the video and user keys, then the aggregate rows. A
 * recorded video's aggregate is rebuilt from its raw rows, while a live one just gains a row. A
 * stop request ends the loop, and what is still queued is then written until a deadline.
 */
#include "usageLogHandler.h"

#include <mutex>

#include "appInfo.h"
#include "logHandler.h"
#include "usageSqlite3.h"
#include "vrxSettings.h"

namespace mosaro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Guards both instance and instanceOptions.
std::mutex instanceMutex;
TUsageLogHandler* instance = nullptr;
std::function<TUsageLogOptions()> instanceOptions;

// SQLite can hand back a whole number as an integer, so a value that is not a double is read
// through dbValueInt, with 0 as its fallback.
double dbValueFloat(const TDbValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    return static_cast<double>(dbValueInt(v, 0));
}

}  // namespace

// File names are appended directly, so both folders must end in a separator. Without app info the
// schema is looked for in the current directory.
TUsageLogOptions TUsageLogOptions::forThisProcess() {
    TUsageLogOptions o;
    o.databasePath = getSettings().getConfigDir() + "usage.db3";
    o.schemaPath = (hasAppInfo() ? getAppInfo().programFolder() : std::string("./")) + "usagelogschema.sql";
    return o;
}

// queue_ reads its capacity from options_, not from the moved parameter; this relies on options_
// being declared before queue_.
TUsageLogHandler::TUsageLogHandler(TUsageLogOptions options)
    : options_(std::move(options)), queue_(options_.queueCapacity) {}

// Defined here because the header only forward-declares TUsageSqlite3, and unique_ptr needs the
// complete type to delete it.
TUsageLogHandler::~TUsageLogHandler() = default;

TUsageLogHandler& TUsageLogHandler::getInstance() {
    std::lock_guard lock(instanceMutex);
    if (!instance) {
        auto* handler = new TUsageLogHandler(instanceOptions ? instanceOptions() : TUsageLogOptions::forThisProcess());
        handler->start();
        // Published after start, so a start that throws leaves instance null and the next call
        // tries again.
        instance = handler;
    }
    return *instance;
}

void TUsageLogHandler::stopInstance(int timeoutMs) {
    TUsageLogHandler* handler = nullptr;
    {
        std::lock_guard lock(instanceMutex);
        // Detached under the lock but stopped outside it, so getInstance is not held up for
        // timeoutMs; a call during the wait makes a new logger.
        handler = std::exchange(instance, nullptr);
    }
    if (handler) handler->stopAndFree(true, timeoutMs);
}

void TUsageLogHandler::setInstanceOptions(std::function<TUsageLogOptions()> options) {
    std::lock_guard lock(instanceMutex);
    instanceOptions = std::move(options);
}

bool TUsageLogHandler::ensureDatabase() {
    if (db_) return true;
    if (SteadyClock::now() < nextOpen_) return false;
    // Set before the attempt, so a failure also counts: with 30000 ms, calls in the next 30
    // seconds return false without touching the file.
    nextOpen_ = SteadyClock::now() + std::chrono::milliseconds(options_.reopenIntervalMs);
    try {
        db_ = std::make_unique<TUsageSqlite3>(options_.databasePath, options_.schemaPath);
        // drainDeadline_ is the largest time point until drainAtStop sets it, so this interrupts
        // nothing in normal running and cuts off a long statement during the final drain.
        db_->setProgressCallback([this] {
            if (SteadyClock::now() > drainDeadline_) db_->interrupt();
        });
        openFailed_ = false;
        return true;
    } catch (const InterruptedException&) {
        // A stop request is not an open failure: it goes up to execute, which ends its loop.
        throw;
    } catch (const std::exception& e) {
        db_.reset();
        // SEVERE once; the retries every reopen interval only at FINE.
        if (hasLog())
            getLog().logFmt(openFailed_ ? TLogLevel::FINE : TLogLevel::SEVERE, "Cannot open usage database %s: %s",
                            options_.databasePath, std::string(e.what()));
        openFailed_ = true;
        return false;
    }
}

void TUsageLogHandler::execute() {
    try {
        while (!terminated()) {
            if (!ensureDatabase()) {
                // The cast cuts off fractions, so 1 is added: with 1.7 ms left this sleeps 2 ms
                // and does not wake before nextOpen_.
                sleep(
                    static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(nextOpen_ - SteadyClock::now()).count()) +
                    1);
                continue;
            }
            // Taken only once the database is open, so during an outage reports wait in the queue
            // instead of being taken out with nowhere to go.
            auto entry = queue_.take(*this);
            reportDropped();
            processSafely(*entry);
        }
    } catch (const InterruptedException&) {
    }
    drainAtStop();
}

// One transaction per report: a failure leaves the database as it was
// (the pair's earlier rows stay), and one commit per report keeps the rate up.
void TUsageLogHandler::processSafely(TUsageEntry& entry) {
    // Results are freed first so that no unfinished statement stands in the rollback's way. A
    // failing rollback, as when begin itself failed, is ignored so that the first exception is the
    // one handled.
    auto rollback = [this] {
        db_->freeResults();
        try {
            db_->execute("rollback");
        } catch (const std::exception&) {
        }
    };
    try {
        db_->execute("begin");
        process(entry);
        db_->execute("commit");
    } catch (const InterruptedException&) {
        rollback();
        throw;
    } catch (const std::exception& e) {
        rollback();
        if (hasLog()) getLog().warningSupportInfo(e);
    }
    db_->freeResults();
}

void TUsageLogHandler::reportDropped() {
    if (std::size_t n = queue_.takeDropped(); n > 0 && hasLog())
        getLog().warningFmt("Usage queue full: %d oldest usage reports dropped", static_cast<long long>(n));
}

void TUsageLogHandler::drainAtStop() {
    // Also arms the progress callback set in ensureDatabase.
    drainDeadline_ = SteadyClock::now() + std::chrono::milliseconds(options_.stopDrainMs);
    std::size_t left = 0;
    try {
        while (auto entry = queue_.tryTake()) {
            // Inside the reopen interval ensureDatabase returns false at once, so a stop does not
            // wait for a database that just failed to open.
            if (SteadyClock::now() > drainDeadline_ || !(db_ || ensureDatabase())) {
                // The 1 is the entry already taken: with 3 more queued, 4 are reported.
                left = 1 + queue_.size();
                break;
            }
            processSafely(*entry);
        }
    } catch (const InterruptedException&) {
        left = queue_.size() + 1;
    }
    reportDropped();
    if (left > 0 && hasLog())
        getLog().warningFmt("%d usage reports were not written at stop", static_cast<long long>(left));
}

// The raw row must go in before mergeRecorded, which reads it back along with the earlier ones.
// One timestamp serves both the raw row and a live aggregate row.
void TUsageLogHandler::process(TUsageEntry& e) {
    TLogHandler* log = hasLog() ? &getLog() : nullptr;
    if (log)
        log->finestFmt("inserting raw usage %s\\%s@%s %s\\%s %d-%d", e.domain, e.userName, e.clientAddress, e.folder,
                       e.title, static_cast<long long>(e.start), static_cast<long long>(e.end));
    const std::int64_t now = nowLocalUnixMillis().value;
    db_->executeFmt(
        "insert into rawUsage values(%d, %s, %s, %s, %s, %d, %d, %f, %f, %f, %d, %s, %s, %d, %d, %d, %d, %d, %d)",
        {now, e.userName, e.domain, e.title, e.folder, e.pid, e.sid, e.start, e.end, e.length, e.live, e.clientAddress,
         e.sessionId, e.bufferingCount, e.framesSkipped, e.lostPackets, e.receivedPackets, e.recoveredPackets,
         e.receptionQuality});
    if (log) log->finest("done");
    const std::int64_t video = videoKey(e);
    const std::int64_t user = userKey(e);
    if (!e.live) {
        mergeRecorded(e, video, user);
        if (log) log->finest("usage insert complete");
    } else if (e.end > e.start + 2) {
        db_->executeFmt(
            "insert into aggregateUsage(time, videoId, userId, start, `end`, accumTime) values (%d, %d, %d, %f, %f, "
            "%f)",
            {now, video, user, e.start, e.end, e.end - e.start});
    }
}

// The pair pid and sid identifies a video. Title, folder and length are stored when it is first
// seen; later reports with other values do not change the row.
std::int64_t TUsageLogHandler::videoKey(const TUsageEntry& e) {
    TDbValue key = db_->queryValue("select id from video where pid=%d and sid=%d", {e.pid, e.sid});
    if (!isDbNull(key)) return dbValueInt(key, 0);
    return db_
        ->query("insert into video values(null, %d, %d, %s, %s, %f, %d)",
                {e.pid, e.sid, e.title, e.folder, e.length, e.live})
        .getLastInsertId();
}

// Name and domain together identify a user, so the same name in two domains gives two rows. The
// full name is the one from the first report.
std::int64_t TUsageLogHandler::userKey(const TUsageEntry& e) {
    TDbValue key = db_->queryValue("select id from user where name = %s and domain = %s", {e.userName, e.domain});
    if (!isDbNull(key)) return dbValueInt(key, 0);
    return db_
        ->query("insert into user(name, domain, fullname) values (%s, %s, %s)", {e.userName, e.domain, e.fullName})
        .getLastInsertId();
}

// Rebuilds the pair's aggregate rows from scratch, so they follow from rawUsage alone. Reports of
// 0-60 and 30-90 end as one row 0-90 with accumTime 120. The delete and the inserts rely on
// processSafely's transaction: a failure between them would otherwise lose the old rows.
void TUsageLogHandler::mergeRecorded(const TUsageEntry& e, std::int64_t video, std::int64_t user) {
    // In insertion order: the merge keeps the earliest time of each interval.
    TDBResultSet& raw = db_->query(
        "select time, start, `end` from rawUsage where username = %s and domain = %s and pid=%d and sid=%d "
        "order by rowid",
        {e.userName, e.domain, e.pid, e.sid});
    std::vector<TInterval> intervals;
    for (int i = 0; i < raw.getRowCount(); ++i)
        mergeInterval(intervals, dbValueFloat(raw.getValue(i, 1)), dbValueFloat(raw.getValue(i, 2)),
                      dbValueInt(raw.getValue(i, 0), 0));
    db_->executeFmt("delete from aggregateUsage where videoId = %d and userId = %d", {video, user});
    for (const TInterval& t : intervals)
        db_->executeFmt(
            "insert into aggregateUsage(time, videoId, userId, start, `end`, accumTime) values (%d, %d, %d, %f, "
            "%f, %f)",
            {t.time, video, user, t.start, t.end, t.total});
}

}  // namespace mosaro
