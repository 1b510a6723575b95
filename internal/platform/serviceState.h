#pragma once
// Service states as the service control routines and both service-manager
// back ends report them, with the check point and wait hint a starting or
// stopping service publishes.
#include <cstdint>
#include <initializer_list>

namespace mosaro {

enum class ServiceState : int {
    stopped = 1,
    startPending = 2,
    stopPending = 3,
    running = 4,
    continuePending = 5,
    pausePending = 6,
    paused = 7,
};

struct ServiceStatus {
    ServiceState state = ServiceState::stopped;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;  // milliseconds
};

class ServiceStateSet {
public:
    ServiceStateSet(std::initializer_list<ServiceState> states) {
        for (ServiceState s : states) bits_ |= bit(s);
    }
    bool contains(ServiceState s) const { return (bits_ & bit(s)) != 0; }

private:
    static unsigned bit(ServiceState s) { return 1u << static_cast<int>(s); }
    unsigned bits_ = 0;
};

}  // namespace mosaro
