#pragma once
// The service manager the suite installs, starts, stops and queries its
// services through. Two back ends: systemd over its bus, and our own pid-file
// controller for machines without systemd. Failures are EOSError with the
// codes of serviceErrors.h (1060 unknown service, 1056 already running,
// 1062 not active, 1073 already exists, 5 access denied).
#include <memory>
#include <string>

#include "serviceState.h"
#include "serviceUnit.h"

namespace mosaro {

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    virtual const char* backendName() const = 0;
    virtual bool exists(const std::string& name) = 0;
    virtual ServiceStatus query(const std::string& name) = 0;
    // Both return the status right after the request.
    virtual ServiceStatus start(const std::string& name) = 0;
    virtual ServiceStatus stop(const std::string& name) = 0;
    virtual void setDescription(const std::string& name, const std::string& text) = 0;
    // The new service starts with the system (the manager's "enabled").
    virtual void install(const ServiceUnitDefinition& unit) = 0;
    virtual void uninstall(const std::string& name) = 0;
    // The process id of the running service's main process, 0 when it has
    // none (stopped, unknown, or the back end cannot tell).
    virtual int mainPid(const std::string& name) {
        (void)name;
        return 0;
    }
};

// MOSARO_SERVICE_MANAGER=systemd|pidfile, else systemd when the system was
// booted with it, else the pid-file controller.
std::unique_ptr<IServiceManager> createServiceManager();

// The process-wide manager the service control routines use by default.
IServiceManager& defaultServiceManager();

}  // namespace mosaro
