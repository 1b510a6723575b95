/*
 * Runs the helper as a service: it wires itself into the service's hooks, builds the duties at
 * start and then drives them from a single loop. serviceStart opens the log, creates the watchdog,
 * announcer and controller, starts the web server and arms two timers. serviceExecute hands the
 * periodic duties to THelperSchedule, which calls back into this object, and fires the timers
 * between passes. The web server's page and the watchdog's callbacks hold raw pointers to objects
 * owned here, so the order of creation and release matters.
 */
#include "vrxHelp.h"

#include <chrono>
#include <thread>

#include "appInfo.h"
#include "controllerSyncRunner.h"
#include "genericServiceLog.h"
#include "helperAnnouncer.h"
#include "mainServiceWatchdog.h"
#include "revErerController.h"
#include "serviceControl.h"
#include "serviceManager.h"
#include "tempCleanup.h"
#include "threadSynchronizer.h"
#include "trayServer.h"
#include "vrxSettings.h"
#include "webserver.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// An empty string becomes "/", so the result can have a relative name appended directly.
std::string withTrailingSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Chooses only the unit shown in the log; the same setting decides how the interval numbers are to
// be read.
const char* unitWord(const TVRXSettings& s) { return s.getJQcontrolMsintervals() ? " ms" : " seconds"; }

}  // namespace

TVRXHelp::TVRXHelp(TServiceApplication& app, Clock& clock)
    : TService("VRXHelp", "Mosaro 4 Helper Service"), app_(app), clock_(clock) {
    log_ = new TGenericServiceLog(this);
    appIdentity_ = &TAppInfo::create(displayName());
    beforeInstall = [this](TService&) { serviceBeforeInstall(); };
    // Removal uses the same handler, so the rename taken from the command line applies there as
    // well and the service is addressed by the name it was installed under.
    beforeUninstall = beforeInstall;
    afterInstall = [this](TService&) { serviceAfterInstall(); };
    onStart = [this](TService&, bool& started) { serviceStart(started); };
    onExecute = [this](TService&) { serviceExecute(); };
    onStop = [this](TService&, bool& stopped) { serviceStop(stopped); };
    // The settings are read when the unit is described, not when this object is constructed.
    describeUnit = [](TService&, ServiceUnitDefinition& unit) {
        unit.writablePaths = serviceWritablePaths(getSettings());
    };
}

TVRXHelp::~TVRXHelp() = default;

void TVRXHelp::serviceBeforeInstall() { applyServiceRename(app_.arguments(), *this); }

void TVRXHelp::serviceAfterInstall() {
    TVRXSettings& s = getSettings();
    setServiceDescription(name(), jqFormat("%s %s", s.getAppTitle(), s.getHelperSuffix()));
    registerEventSource(name(), appIdentity_->programPath());
}

// With no configured path and a root of "/srv/mr" this gives "/srv/mr/tmp/". A configured path is
// returned as it stands, with or without a trailing slash.
std::string TVRXHelp::tempFolder() const {
    TVRXSettings& s = getSettings();
    std::string folder = s.getUploadTempPath();
    return folder.empty() ? withTrailingSlash(s.getVRXRoot()) + "tmp/" : folder;
}

void TVRXHelp::serviceStart(bool& started) {
    try {
        TVRXSettings& s = getSettings();
        // The size limit counts 1000 bytes to the KB, so 500 becomes 500000, and the 64-bit factor
        // keeps large settings from overflowing.
        log_->start(s.getConfigDir() + "logs/helper/", s.getMaxLogFileSizeKBytes() * std::int64_t{1000},
                    s.getMaxLogLinesPerMonth(), s.getLogLevel(), "MR_Helper-", appIdentity_, s.getMinLogsSpaceMegs());
        log_->status(appIdentity_->applicationName() + " running");
    } catch (const std::exception& e) {
        // Without readable settings nothing else is created, so the members that createDuties
        // fills stay unset.
        log_->severeException(e, "Cannot start: unable to read settings");
        started = false;
        return;
    }
    started = true;
    // Has to come before the web server, whose page takes the controller's pointer, and before the
    // first use of the announcer below.
    createDuties();
    started = startWebServer();
    // Kept for serviceExecute, which must not enter its loop after a failed start.
    started_ = started;
    if (!started) return;

    TVRXSettings& s = getSettings();
    // Each interval is set before its first call, because the timer computes its due time from the
    // interval at the moment it is armed. The first poll and the first announcement run directly
    // from here; later ones come through serveRequests.
    pollTimer_.setInterval(THelperAnnouncer::intervalMs(s, s.getJQcontrolMRpollInt()));
    announcer_->pollMainService(pollTimer_);
    announceTimer_.setInterval(THelperAnnouncer::intervalMs(s, s.getJQcontrolInterval()));
    log_->fine("Announce broadcast interval " + std::to_string(s.getJQcontrolInterval()) + unitWord(s));
    log_->fine("Temporary file location: " + tempFolder());
    announcer_->announce(announceTimer_);
}

void TVRXHelp::createDuties() {
    try {
        // A failure is not fatal: manager_ stays null, the inspector and the restart callback then
        // raise, and the stopping query answers false. The rest of the helper still starts.
        manager_ = createServiceManager();
    } catch (const std::exception& e) {
        log_->warningException(e, "The service manager cannot be reached; the watchdog cannot act");
    }
    inspector_ = std::make_unique<TProcInspector>(manager_.get());
    // The callbacks copy this raw pointer, so manager_ must stay alive as long as the watchdog can
    // call them.
    IServiceManager* manager = manager_.get();
    watchdog_ = std::make_unique<TMainServiceWatchdog>(
        *inspector_,
        [manager](const std::string& service) {
            // The watchdog's restart catches this and logs it as a warning, so it does not reach
            // the main loop.
            if (!manager) throw Win32Exception(ENOSYS, "No service manager can be reached");
            ServiceControl(*manager, systemServiceWaitClock()).restartService(service, true);
        },
        [manager](const std::string& service) {
            return manager && manager->query(service).state == ServiceState::stopPending;
        });
    announcer_ = std::make_unique<THelperAnnouncer>(*watchdog_, appIdentity_->programFolder(),
                                                    appIdentity_->versionText(), clock_);
    controller_ = std::make_unique<TREVErerController>(this, appIdentity_->programFolder());
    try {
        // A folder that cannot be created is only logged; the start goes on.
        controller_->prepareTempFolder();
    } catch (const std::exception& e) {
        log_->warningException(e, "Cannot create the temporary folder");
    }
}

bool TVRXHelp::startWebServer() {
    try {
        // The page's callback keeps this raw pointer, so the web server has to be gone before
        // controller_ is released.
        TREVErerController* controller = controller_.get();
        webServer_ = std::make_unique<TWebserver>();
        webServer_->setPort(getSettings().getTrayServerPort());
        webServer_->addVirtualServer(
            std::make_unique<TTrayServer>("/", [controller] { return controller->isRunning(); }));
        webServer_->setActive(true);
        // A server that stays inactive without raising is turned into an exception, so both kinds
        // of failure are logged in one place and give false.
        if (!webServer_->active()) throw Win32Exception(EADDRINUSE);
        return true;
    } catch (const std::exception& e) {
        log_->warningException(e, "Could not start helper service web server");
        return false;
    }
}

// Does more than log: it fills the periods for the schedule and sets the watchdog's ceilings, so
// it needs the watchdog from createDuties. It runs once before the loop, which keeps these values
// fixed until the service starts again.
void TVRXHelp::logLoopSettings(THelperPeriods& periods) {
    TVRXSettings& s = getSettings();
    log_->status(jqFormat("Broadcast group %s:%d", s.getJQcontrolGroup(), s.getJQcontrolPort()));
    log_->status("Broadcast interval " + std::to_string(s.getJQcontrolInterval()) + unitWord(s));
    log_->status("MR poll interval " + std::to_string(s.getJQcontrolMRpollInt()) + unitWord(s));
    periods.memorySecs = s.getHelperCheckMemoryEverySecs();
    if (periods.memorySecs <= 0)
        log_->finest("Memory checking is disabled");
    else
        log_->finestFmt("Memory check poll time is %d seconds", periods.memorySecs);
    // Minutes become seconds in 64 bits: 90 gives 5400. A setting of 0 or below leaves runs
    // uncapped.
    periods.syncCapSecs = std::int64_t{s.getSyncKillToolAfterMins()} * 60;
    if (periods.syncCapSecs > 0)
        log_->finestFmt("FTP sync duration capped at %d seconds", periods.syncCapSecs);
    else
        log_->finest("FTP sync duration unlimited");
    std::int64_t memoryCeiling = TMainServiceWatchdog::memoryCeilingOf(s.getHelperMaxMemoryUsageMB());
    if (s.getHelperMaxMemoryUsageMB() > 0)
        log_->finestFmt("Cache ceiling is %d bytes", memoryCeiling);
    else
        log_->finest("No cache ceiling defined");
    int handleCeiling = s.getHelperMaxHandles();
    if (handleCeiling > 0)
        log_->finestFmt("Handle ceiling is %d", handleCeiling);
    else
        log_->finest("No handle ceiling defined");
    watchdog_->setCeilings(memoryCeiling, handleCeiling);
    periods.syncSecs = s.getClientOptionsPollTimeSeconds();
    if (periods.syncSecs <= 0)
        log_->finest("FTP Sync is disabled");
    else
        log_->finestFmt("FTP Sync poll time is %d seconds between \"%u\" and \"%u\" on \"%s\"", periods.syncSecs,
                        s.getClientOptionsStartTime(), s.getClientOptionsEndTime(), s.getClientOptionsDays());
}

void TVRXHelp::serviceExecute() {
    // After a failed start the controller and the watchdog may be null, and both are dereferenced
    // below.
    if (!started_) return;
    threadSynchronizer().registerMainThread();
    THelperPeriods periods;
    logLoopSettings(periods);

    // Declared before the schedule, which keeps a pointer to it, so that it is destroyed after the
    // schedule.
    TControllerSyncRunner runner(*controller_);

    // The periods are handed over as read above, while the window callback asks the settings again
    // each time it is called.
    THelperSchedule schedule(clock_, *this, &runner, periods, [] {
        TVRXSettings& s = getSettings();
        return TSyncWindow{s.getClientOptionsStartTime(), s.getClientOptionsEndTime(), s.getClientOptionsDays()};
    });
    // Everything in a pass runs one after another on this thread, so a slow duty delays the timers
    // and the reaction to a stop.
    while (!terminated()) {
        schedule.runDuties(terminated());
        serveRequests();
        // Repeats until processQueue returns true; only then does the pass go on to its pause.
        while (!threadSynchronizer().processQueue()) {
        }
        // The pause keeps the loop from spinning and limits the timers' precision: one that falls
        // due during it fires up to about 50 ms late.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TVRXHelp::serveRequests() {
    app_.processMessages();
    // Handling messages can end the service, so this is asked again before a timer may fire.
    if (terminated()) return;
    // Logs what a timer handler raises, so that one failed poll or announcement does not end the
    // main loop or keep the other timer from being served.
    auto guarded = [this](const char* what, const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            log_->severeException(e, std::string("The helper's ") + what + " failed");
        }
    };
    // The tick count is in milliseconds, the unit the timer's interval and due time use.
    pollTimer_.fireIfDue(clock_.tickCount64(),
                         [&] { guarded("status poll", [&] { announcer_->pollMainService(pollTimer_); }); });
    if (!announceTimerFreed_)
        announceTimer_.fireIfDue(clock_.tickCount64(),
                                 [&] { guarded("announce", [&] { announcer_->announce(announceTimer_); }); });
}

void TVRXHelp::serviceStop(bool& stopped) {
    // The time argument is not used when a timer is switched off.
    announceTimer_.setEnabled(false, 0);
    announceTimerFreed_ = true;
    // The web server goes first because its status page calls into the controller through a raw
    // pointer; in the other order a late request could reach a deleted object.
    webServer_.reset();
    controller_.reset();
    stopped = true;
    threadSynchronizer().unregisterMainThread();
}

void TVRXHelp::threadFinished(TBaseManagedThread*, const TThreadResult&) { log_->finest("FTP Sync thread finished"); }

void TVRXHelp::deleteTemps() {
    TVRXSettings& s = getSettings();
    // Either setting alone keeps every file, since the clean-up cannot tell which files a setting
    // was meant for.
    if (s.getLeaveTempFiles() || s.getLeaveFailedTranscodes()) {
        log_->finest("Not deleting temp files: disabled by config");
        return;
    }
    std::string folder = tempFolder();
    std::string root = withTrailingSlash(s.getVRXRoot());
    // Only the named folders themselves are refused, not what lies below them: with a root of
    // "/srv/mr", "/srv/mr/content/" is refused while the default "/srv/mr/tmp/" is cleaned.
    std::string reason =
        refusedCleanupReason(folder, {root, root + "content", s.getConfigDir(), appIdentity_->programFolder()});
    if (!reason.empty()) {
        log_->warning("Not deleting temp files in " + folder + ": " + reason);
        return;
    }
    log_->finest("DeleteTemps time");
    // File times are compared in UTC seconds, so the local time zone and summer time do not change
    // a file's age.
    for (const std::string& path :
         deleteOldTempFiles(folder, toSeconds(clock_.nowUtcUnixMillis()), kTempFileMaxAgeSecs))
        log_->finest("Deleted: " + path);
    // Computed for the log line only: a clean-up at 22:00 names 06:00 the next day. The schedule
    // itself counts ticks, so a clock change makes the two differ.
    LocalUnixSecs next(clock_.nowLocalUnix().value + THelperSchedule::kCleanupPeriodSecs);
    log_->finest("DeleteTemps complete. Next schedule " + formatUnixTime(next, "", "", " "));
}

// The service name is read from the settings on each call, here and in the two methods below.
void TVRXHelp::measureMainService() { watchdog_->measure(getSettings().getHelperServiceName()); }

bool TVRXHelp::isMainServiceStopping() { return watchdog_->isStopping(getSettings().getHelperServiceName()); }

// Judges the figures left by the last measureMainService; without a new measurement after a
// restart they read 0 and nothing happens.
void TVRXHelp::checkMainService() { watchdog_->check(getSettings().getHelperServiceName()); }

}  // namespace mosaro
