/*
 * Decides on each runDuties pass which of the helper's jobs are due. Clean-up and measurement
 * follow their own periods, while the sync check and the watchdog run on every pass. Each job runs
 * inside guarded, so an exception is logged and the next job still gets its turn.
 */
#include "helperSchedule.h"

#include "logHandler.h"

namespace mosaro {

namespace {

constexpr std::int64_t kSecsPerDay = 86400;

}  // namespace

int localHhmm(LocalUnixSecs t) {
    std::int64_t secOfDay = t.value - floorDiv(t.value, kSecsPerDay) * kSecsPerDay;
    // 13:05:30 is second 47130, which gives 1300 + 5 = 1305.
    return static_cast<int>(secOfDay / 3600 * 100 + secOfDay % 3600 / 60);
}

std::string localDayName(LocalUnixSecs t) {
    static const char* const names[] = {"thu", "fri", "sat", "sun", "mon", "tue", "wed"};  // day 0 was a Thursday
    std::int64_t day = floorDiv(t.value, kSecsPerDay) % 7;
    // The remainder keeps the sign of the day: day -1 gives -1, then index 6, "wed".
    return names[day < 0 ? day + 7 : day];
}

bool insideSyncWindow(const TSyncWindow& window, LocalUnixSecs now) {
    int hhmm = localHhmm(now);
    // Both ends belong to the window, so an end of 1730 lasts through 17:30:59.
    return window.startTime <= hhmm && hhmm <= window.endTime &&
           window.days.find(localDayName(now)) != std::string::npos;
}

THelperSchedule::THelperSchedule(Clock& clock, IHelperDuties& duties, ISyncRunner* sync, THelperPeriods periods,
                                 std::function<TSyncWindow()> window)
    : clock_(clock), duties_(duties), sync_(sync), periods_(periods), window_(std::move(window)) {}

bool THelperSchedule::dueAfter(const std::optional<std::int64_t>& last, std::int64_t period, std::int64_t now,
                               bool strict) {
    if (!last) return true;
    // With last 100 and period 60, strict is due from 161, otherwise from 160.
    return strict ? *last + period < now : *last + period <= now;
}

void THelperSchedule::guarded(const char* duty, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        getLog().severeException(e, std::string("The helper's ") + duty + " failed");
    }
}

void THelperSchedule::runDuties(bool terminated) {
    if (dueAfter(lastCleanup_, kCleanupPeriodSecs, nowSecs(), true)) {
        guarded("temporary file clean-up", [&] { duties_.deleteTemps(); });
        // Stamped after the work, even if it failed; the measurement below is stamped before it.
        lastCleanup_ = nowSecs();
    }
    if (periods_.memorySecs > 0 && dueAfter(lastMeasurement_, periods_.memorySecs, nowSecs(), false)) {
        lastMeasurement_ = nowSecs();
        guarded("main service measurement", [&] { duties_.measureMainService(); });
    }
    if (sync_) guarded("FTP synchronisation", [&] { syncDuty(terminated); });
    guarded("main service watchdog", [&] {
        bool stopping = false;
        try {
            // A failed query counts as not stopping, so the service is still checked.
            stopping = duties_.isMainServiceStopping();
        } catch (const std::exception&) {
        }
        if (stopping)
            getLog().fine("MR service is stopping");
        else
            duties_.checkMainService();
    });
}

void THelperSchedule::syncDuty(bool terminated) {
    const std::int64_t now = nowSecs();
    if (periods_.syncCapSecs > 0 && sync_->isRunning() && runStart_ + periods_.syncCapSecs < now) {
        getLog().status("FTP Sync overrunning, will terminate");
        sync_->stopSync();
    }
    // Without a sync period nothing is started here, but the cap above still applies.
    if (periods_.syncSecs <= 0) return;
    TSyncWindow window = window_();
    // Termination counts as outside the window, which stops a running sync.
    bool inside = !terminated && insideSyncWindow(window, clock_.nowLocalUnix());
    if (inside) {
        if (dueAfter(lastSyncAttempt_, periods_.syncSecs, now, true)) {
            // A refused start also waits a full period; runStart_ moves only on a real start.
            lastSyncAttempt_ = now;
            if (sync_->startSync(true, false)) runStart_ = now;
        }
    } else if (sync_->isRunning()) {
        getLog().status("FTP Sync operating out of time window, will terminate");
        sync_->stopSync();
    }
}

}  // namespace mosaro
