#pragma once
// The duties of one pass of the helper's main loop and their schedules:
// temporary-file clean-up every 8 hours, the main-service measurement, the
// FTP synchronisation window with its start attempts and run cap, and the
// watchdog. Periods and the cap count on the tick clock, so clock changes
// and summer time move nothing; the window reads local time with English
// day names. The first pass runs every due duty at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "timeUtils.h"

namespace mosaro {

class IHelperDuties {
public:
    virtual ~IHelperDuties() = default;
    virtual void deleteTemps() = 0;
    virtual void measureMainService() = 0;
    virtual bool isMainServiceStopping() = 0;
    virtual void checkMainService() = 0;
};

class ISyncRunner {
public:
    virtual ~ISyncRunner() = default;
    // True when the call started a new run.
    virtual bool startSync(bool quiet, bool debug) = 0;
    virtual void stopSync() = 0;
    virtual bool isRunning() const = 0;
};

struct TSyncWindow {
    int startTime = 0;  // hhmm
    int endTime = 2359;
    std::string days;  // "montuewed..."
};

struct THelperPeriods {
    int memorySecs = 300;          // <= 0: no measurement of its own
    std::int64_t syncCapSecs = 0;  // <= 0: runs are not capped
    int syncSecs = 300;            // <= 0: no synchronisation
};

// hhmm of a local time as an integer (09:05 is 905), and its English day
// name in lower case ("mon").
int localHhmm(LocalUnixSecs t);
std::string localDayName(LocalUnixSecs t);
bool insideSyncWindow(const TSyncWindow& window, LocalUnixSecs now);

class THelperSchedule {
public:
    static constexpr std::int64_t kCleanupPeriodSecs = 28800;

    // sync may be null (no controller); window is read on every pass.
    THelperSchedule(Clock& clock, IHelperDuties& duties, ISyncRunner* sync, THelperPeriods periods,
                    std::function<TSyncWindow()> window);
    // Steps one to four of a pass. A duty that raises is logged as SEVERE and
    // counts as done, so it is tried again at its next scheduled time.
    void runDuties(bool terminated);

private:
    std::int64_t nowSecs() { return clock_.tickCount64() / 1000; }
    static bool dueAfter(const std::optional<std::int64_t>& last, std::int64_t period, std::int64_t now, bool strict);
    void guarded(const char* duty, const std::function<void()>& body);
    void syncDuty(bool terminated);

    Clock& clock_;
    IHelperDuties& duties_;
    ISyncRunner* sync_;
    THelperPeriods periods_;
    std::function<TSyncWindow()> window_;
    std::optional<std::int64_t> lastCleanup_;
    std::optional<std::int64_t> lastMeasurement_;
    std::optional<std::int64_t> lastSyncAttempt_;
    std::int64_t runStart_ = 0;
};

}  // namespace mosaro
