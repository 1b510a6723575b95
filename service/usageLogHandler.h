#pragma once
// The usage logger: one worker thread that writes the players' reports into
// the usage database, in the order they arrived, and merges each user's
// watched time of a recorded video into disjoint intervals.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "managedThread.h"
#include "objQueue.h"
#include "usageEntry.h"

namespace mosaro {

class TUsageSqlite3;

struct TUsageLogOptions {
    std::string databasePath;  // the settings folder's "usage.db3"
    std::string schemaPath;    // the program folder's "usagelogschema.sql"
    std::size_t queueCapacity = 20000;
    // A database that cannot be opened is tried again after this long.
    int reopenIntervalMs = 30000;
    // After a stop request, queued reports are still written for this long
    // (inside the 3000 ms the stop waits).
    int stopDrainMs = 2500;

    // The paths of this installation.
    static TUsageLogOptions forThisProcess();
};

class TUsageLogHandler : public TManagedThread {
public:
    explicit TUsageLogHandler(TUsageLogOptions options);
    ~TUsageLogHandler() override;
    const char* className() const noexcept override { return "TUsageLogHandler"; }

    // The process's logger, created and started on first use.
    static TUsageLogHandler& getInstance();
    // Stops the process's logger (if any), waiting up to timeoutMs; the next
    // getInstance makes a new one.
    static void stopInstance(int timeoutMs);
    // Where the next instance writes (tests); null restores forThisProcess.
    static void setInstanceOptions(std::function<TUsageLogOptions()> options);

    // Never blocks beyond the queue's lock.
    void enqueue(std::unique_ptr<TUsageEntry> entry) { queue_.push(std::move(entry)); }
    std::size_t queued() const { return queue_.size(); }

protected:
    void execute() override;

private:
    // True once the database is open; tries at most once per reopen interval.
    bool ensureDatabase();
    void processSafely(TUsageEntry& entry);
    void process(TUsageEntry& entry);
    std::int64_t videoKey(const TUsageEntry& e);
    std::int64_t userKey(const TUsageEntry& e);
    void mergeRecorded(const TUsageEntry& e, std::int64_t video, std::int64_t user);
    void reportDropped();
    void drainAtStop();

    TUsageLogOptions options_;
    TObjQueue<TUsageEntry> queue_;
    std::unique_ptr<TUsageSqlite3> db_;
    std::chrono::steady_clock::time_point nextOpen_{};
    bool openFailed_ = false;
    std::chrono::steady_clock::time_point drainDeadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace mosaro
