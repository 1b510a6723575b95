#pragma once
// How a running service tells its manager where it is: sd_notify messages
// under systemd (READY, STATUS with check point and wait hint,
// EXTEND_TIMEOUT_USEC, STOPPING), the state file under the pid-file
// controller, nothing in the foreground.
#include <memory>
#include <string>

#include "serviceState.h"

namespace mosaro {

class IServiceStatusReporter {
public:
    virtual ~IServiceStatusReporter() = default;
    virtual void report(const ServiceStatus& status) = 0;
};

class SdNotifyStatusReporter : public IServiceStatusReporter {
public:
    // socketPath as in NOTIFY_SOCKET ("@" starts an abstract name).
    explicit SdNotifyStatusReporter(std::string socketPath);
    void report(const ServiceStatus& status) override;
    // The datagram report() sends for a status.
    static std::string message(const ServiceStatus& status);

private:
    std::string socketPath_;
};

class PidFileStatusReporter : public IServiceStatusReporter {
public:
    explicit PidFileStatusReporter(std::string statePath);
    void report(const ServiceStatus& status) override;

private:
    std::string statePath_;
};

class NullStatusReporter : public IServiceStatusReporter {
public:
    void report(const ServiceStatus&) override {}
};

// Service mode as the unit or the controller set it: MOSARO_SERVICE_MODE
// ("systemd" or "pidfile"), with NOTIFY_SOCKET or MOSARO_SERVICE_STATE_FILE.
// The variables are removed from the environment, so child programs do not
// inherit them. Empty mode: foreground (a NullStatusReporter).
struct ServiceModeInfo {
    std::string mode;
    std::unique_ptr<IServiceStatusReporter> reporter;
};
ServiceModeInfo takeServiceModeFromEnvironment();

}  // namespace mosaro
