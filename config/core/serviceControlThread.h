#pragma once
// Starting, stopping and restarting both services from the window: the
// service manager calls wait for each service, so they run on a worker
// thread while the window shows its wait dialog. Also the rule by which the
// window's Start and Stop follow the services' states.
#include <cstdint>
#include <string>

#include "managedThread.h"

namespace mosaro {

class ServiceControl;

enum class TServiceControlMode : std::uint8_t { start = 0, stop = 1, restart = 2 };

// "started", "stopped", "restarted".
const char* serviceControlVerb(TServiceControlMode mode);
// The wait dialog's title "%s services are being %s."; logs "%s Services
// are about to be %s" (STATUS).
std::string serviceWaitTitle(const std::string& appTitle, TServiceControlMode mode);

// The thread's body: start each stopped service, stop each one not stopped,
// or restart both, main service first. A failure is logged (WARNING) and
// raised; later steps are not run.
void runServiceControl(TServiceControlMode mode, ServiceControl& services);

class TServiceControlThread : public TManagedThread {
public:
    // Created unstarted; the listener hears of the end (a failure as the
    // result's message).
    TServiceControlThread(IThreadNotifiable* listener, TServiceControlMode mode, ServiceControl& services);
    const char* className() const noexcept override { return "TServiceControlThread"; }
    TServiceControlMode mode() const { return mode_; }

protected:
    void execute() override;

private:
    const TServiceControlMode mode_;
    ServiceControl& services_;
};

struct TServiceButtons {
    bool startEnabled = false;
    bool stopEnabled = false;
    bool stoppedLabelVisible = false;  // "One or more services ... Click here to start them."
};

inline constexpr const char* kServicesStoppedText =
    "One or more services associated with this program are not running. Click here to start them.";

// Start: installed and either service stopped; Stop: the main service
// running. A service that cannot be queried disables what depends on it
// and shows the label.
TServiceButtons serviceButtons(bool servicesInstalled, ServiceControl& services);

}  // namespace mosaro
