#pragma once
// Blocking routines that start, stop and restart a service and wait for it,
// and test its state. The waits follow the service's wait hint: one poll
// every waitHint/10 ms (1000 to 10000 ms); a start may go max(waitHint,
// 30000) ms without a check-point advance, a stop 30000 ms.
#include <cstdint>
#include <string>

#include "serviceManager.h"
#include "serviceState.h"

namespace mosaro {

// The time source of the waits, replaceable in tests.
class IServiceWaitClock {
public:
    virtual ~IServiceWaitClock() = default;
    virtual uint64_t tickMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

IServiceWaitClock& systemServiceWaitClock();

uint32_t servicePollInterval(uint32_t waitHint);

class ServiceControl {
public:
    ServiceControl(IServiceManager& manager, IServiceWaitClock& clock) : manager_(manager), clock_(clock) {}

    void startService(const std::string& name, bool wait);
    void stopService(const std::string& name, bool wait);
    void restartService(const std::string& name, bool wait);
    bool serviceStateIn(const std::string& name, ServiceStateSet states);

private:
    ServiceStatus queryForWait(const std::string& name);
    IServiceManager& manager_;
    IServiceWaitClock& clock_;
};

// The same routines on the process's service manager and the system clock.
void startService(const std::string& name, bool wait);
void stopService(const std::string& name, bool wait);
void restartService(const std::string& name, bool wait);
bool serviceStateIn(const std::string& name, ServiceStateSet states);
bool isServiceRunning(const std::string& name);
bool isServiceStopped(const std::string& name);
bool isServiceStopping(const std::string& name);
void setServiceDescription(const std::string& name, const std::string& text);
// Syslog needs no registration of its sources: both are no-ops kept for the
// install hooks that call them.
void registerEventSource(const std::string& name, const std::string& messageFile);
void unregisterEventSource(const std::string& name);

}  // namespace mosaro
