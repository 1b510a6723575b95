#pragma once
// The helper service module: the status web server, the FTP
// synchronisation controller, the poll and announce timers, and the main
// loop that carries the clean-up, the watchdog and the sync window.
#include <memory>
#include <string>

#include "helperSchedule.h"
#include "loopTimer.h"
#include "managedThread.h"
#include "serviceApplication.h"

namespace mosaro {

class TAppInfo;
class TGenericServiceLog;
class THelperAnnouncer;
class TMainServiceWatchdog;
class TProcInspector;
class TREVErerController;
class TWebserver;

class TVRXHelp : public TService, public IThreadNotifiable, public IHelperDuties {
public:
    explicit TVRXHelp(TServiceApplication& app, Clock& clock = systemClock());
    ~TVRXHelp() override;

    void serviceBeforeInstall();
    void serviceAfterInstall();
    void serviceStart(bool& started);
    void serviceExecute();
    void serviceStop(bool& stopped);

    void threadFinished(TBaseManagedThread* thread, const TThreadResult& result) override;

    // The duties of the main loop.
    void deleteTemps() override;
    void measureMainService() override;
    bool isMainServiceStopping() override;
    void checkMainService() override;

    TREVErerController* syncController() { return controller_.get(); }

private:
    // The watchdog, the announcer and the sync controller.
    void createDuties();
    // False when the status page cannot listen.
    bool startWebServer();
    void logLoopSettings(THelperPeriods& periods);
    void serveRequests();
    std::string tempFolder() const;

    TServiceApplication& app_;
    Clock& clock_;
    TAppInfo* appIdentity_ = nullptr;    // lives until the process ends
    TGenericServiceLog* log_ = nullptr;  // the process log, likewise
    bool started_ = false;
    std::unique_ptr<IServiceManager> manager_;
    std::unique_ptr<TProcInspector> inspector_;
    std::unique_ptr<TMainServiceWatchdog> watchdog_;
    std::unique_ptr<THelperAnnouncer> announcer_;
    std::unique_ptr<TREVErerController> controller_;
    std::unique_ptr<TWebserver> webServer_;
    TLoopTimer pollTimer_;
    TLoopTimer announceTimer_;
    bool announceTimerFreed_ = false;
};

}  // namespace mosaro
