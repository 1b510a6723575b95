#pragma once
// The frame of a service program: install and uninstall switches, the
// "/name" and "/displayname" renaming before every run, service mode (told by
// MOSARO_SERVICE_MODE, set by the unit or the pid-file controller) or
// foreground mode, and the control requests, which arrive as signals on a
// dedicated thread: SIGTERM and SIGINT stop the service in both modes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "eventLog.h"
#include "serviceApplicationSwitches.h"
#include "serviceManager.h"
#include "serviceState.h"
#include "serviceStatusReporter.h"

namespace mosaro {

class TServiceApplication;

enum class ServiceControlCode : int { stop = 1, pause = 2, continueService = 3, interrogate = 4, shutdown = 5 };

class TService {
public:
    TService(std::string name, std::string displayName);
    virtual ~TService() = default;
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string displayName) { displayName_ = std::move(displayName); }

    uint32_t waitHint() const { return waitHint_; }
    // While starting or stopping, a new wait hint is reported with the next check point.
    void setWaitHint(uint32_t ms);
    // A stop request has arrived (for OnExecute loops).
    bool terminated() const { return terminated_.load(); }
    // An error entry in the event log, under the service's name.
    void logMessage(const std::string& text);

    std::function<void(TService&)> beforeInstall;
    std::function<void(TService&)> afterInstall;
    std::function<void(TService&)> beforeUninstall;
    std::function<void(TService&)> afterUninstall;
    std::function<void(TService&, bool& started)> onStart;
    std::function<void(TService&)> onExecute;
    std::function<void(TService&, bool& stopped)> onStop;
    std::function<void(TService&)> onShutdown;
    // Adds what the program knows to the unit /install writes (the folders it writes).
    std::function<void(TService&, ServiceUnitDefinition&)> describeUnit;

private:
    friend class TServiceApplication;
    void report(ServiceState state, uint32_t checkPoint);

    std::string name_;
    std::string displayName_;
    std::atomic<uint32_t> waitHint_{0};
    std::atomic<bool> terminated_{false};
    std::mutex statusMutex_;  // guards status_
    ServiceStatus status_;
    TServiceApplication* app_ = nullptr;
};

class TServiceApplication {
public:
    // Blocks the control signals in the calling thread and starts the signal
    // thread, so create the application before any other thread exists.
    TServiceApplication(int argc, const char* const* argv);
    ~TServiceApplication();
    TServiceApplication(const TServiceApplication&) = delete;
    TServiceApplication& operator=(const TServiceApplication&) = delete;

    const std::vector<std::string>& arguments() const { return args_; }
    // Run first, before the settings load: --help and --version print and
    // give 0, a switch that is neither the install switches nor in extra
    // gives the usage text on stderr and 2; -1 means go on with run().
    int handleCommandLine(const std::string& description, std::vector<TProgramSwitch> extra = {});
    // The program keeps ownership of its modules.
    void addModule(TService& module);
    // The whole life of the process; returns its exit code.
    int run();
    // run(), then the lines still queued in the process log are written and
    // the process ends with run()'s code, leaving the process-wide singletons alone.
    [[noreturn]] void runAndExit();

    bool foregroundMode() const { return foreground_.load(); }
    // MOSARO_SERVICE_MODE was set when the application was created: a unit
    // or the pid-file controller started the process, not a terminal.
    bool startedByServiceManager() const { return startedByManager_; }
    // Handles waiting control requests (a stop marks the module terminated).
    void processMessages();
    // What the signal thread does on SIGTERM or SIGINT; tests call it directly.
    void postControl(ServiceControlCode code);

    TEventLogger& eventLogger() { return eventLogger_; }
    // Tests replace the manager that install and uninstall use.
    void setServiceManager(IServiceManager* manager) { manager_ = manager; }

private:
    friend class TService;
    int installAll(bool install, bool silent);
    int runServiceMode(TService& module, IServiceStatusReporter& reporter, const std::string& mode);
    int runForeground(TService& module);
    bool callStart(TService& module);
    void callGuarded(const std::function<void()>& handler);
    bool waitForControl(int timeoutMs, ServiceControlCode& code);
    void reportStatus(const ServiceStatus& status);

    std::vector<std::string> args_;
    std::vector<TService*> modules_;
    std::atomic<bool> foreground_{false};
    bool startedByManager_ = false;
    TEventLogger eventLogger_;
    IServiceManager* manager_ = nullptr;
    std::mutex reporterMutex_;  // guards reporter_
    std::unique_ptr<IServiceStatusReporter> reporter_;
    std::mutex controlMutex_;  // guards controls_
    std::condition_variable controlReady_;
    std::vector<ServiceControlCode> controls_;
};

// The unit of a module as /install writes it: the program, the account
// (MOSARO_SERVICE_USER, default "mosaro"; empty: none) with its primary
// group, the settings location of the installer's environment and what the
// module's describeUnit adds. Raises Exception when the account does not exist.
ServiceUnitDefinition serviceUnitDefinitionOf(TService& module, const std::string& programPath);

// The application of this process, or nullptr before it exists.
TServiceApplication* serviceApplication();

// The rule of the install switches: "-" or "/" followed by the word, in any case.
bool hasSwitch(const std::vector<std::string>& args, std::string_view word);
// "/name" and "/displayname" (any case) followed by a value that does not start
// with "/"; later ones win.
void applyServiceRename(const std::vector<std::string>& args, TService& module);

}  // namespace mosaro
