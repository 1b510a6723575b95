/*
 * Sends start and stop requests to a service manager and polls its status until the wanted state
 * is reached or a time limit passes. The clock is passed in beside the manager, and the loops take
 * both their sleeps and their time stamps from it. An EOSError from a start request or from a
 * status query inside a wait leaves as a Win32Exception, while one from the stop request or from
 * serviceStateIn keeps its type. The free functions at the end share one ServiceControl on the
 * default manager.
 */
#include "serviceControl.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "exceptions.h"
#include "serviceErrors.h"
#include "timeUtils.h"
#include "win32Error.h"

namespace mosaro {

namespace {

class SystemClock : public IServiceWaitClock {
public:
    uint64_t tickMs() override { return static_cast<uint64_t>(tickCount64()); }
    void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

constexpr uint64_t stopLimitMs = 30000;
constexpr uint64_t startLimitMs = 30000;

// Refusals and failed queries of a start or stop carry the system's text alone.
[[noreturn]] void raiseSystemError(const EOSError& e) { throw Win32Exception(e.code(), serviceErrorText(e.code())); }

}  // namespace

IServiceWaitClock& systemServiceWaitClock() {
    static SystemClock clock;
    return clock;
}

// A hint of 30000 gives a poll every 3000 ms; a hint of 0 gives 1000 and one of 200000 gives
// 10000.
uint32_t servicePollInterval(uint32_t waitHint) { return std::clamp<uint32_t>(waitHint / 10, 1000, 10000); }

ServiceStatus ServiceControl::queryForWait(const std::string& name) {
    try {
        return manager_.query(name);
    } catch (const EOSError& e) {
        raiseSystemError(e);
    }
}

void ServiceControl::startService(const std::string& name, bool wait) {
    try {
        manager_.start(name);
    } catch (const EOSError& e) {
        raiseSystemError(e);
    }
    if (!wait) return;
    ServiceStatus st = queryForWait(name);
    // Time and check point of the last progress seen; the limit below counts from here, not from
    // the request.
    uint64_t noted = clock_.tickMs();
    uint32_t checkPoint = st.checkPoint;
    while (st.state == ServiceState::startPending) {
        clock_.sleepMs(servicePollInterval(st.waitHint));
        st = queryForWait(name);
        // A higher check point restarts the limit, so a slow start may last as long as it keeps
        // advancing. With a hint of 60000 it may stand still for 60 s, with a hint of 0 for 30 s.
        // The time-out is tested only while the fresh status is still pending, so a service that
        // came up during the last sleep is not reported as late.
        if (st.checkPoint > checkPoint) {
            noted = clock_.tickMs();
            checkPoint = st.checkPoint;
        } else if (st.state == ServiceState::startPending &&
                   clock_.tickMs() - noted > std::max<uint64_t>(st.waitHint, startLimitMs)) {
            throw Exception("%s: timed out waiting for service to start", name);
        }
    }
    // The loop ends on any state but startPending, so a service that fell back to stopped while
    // starting is reported here with its state number.
    if (st.state != ServiceState::running)
        throw Exception("%s: failed to start, now in state %d", name, static_cast<int>(st.state));
}

void ServiceControl::stopService(const std::string& name, bool wait) {
    ServiceStatus st = queryForWait(name);
    if (st.state == ServiceState::stopped) return;
    uint64_t began = clock_.tickMs();
    // A stop that is already under way is waited out without a second request, even when wait is
    // false. This wait has its own 30 s, apart from the one after the request below.
    while (st.state == ServiceState::stopPending) {
        clock_.sleepMs(servicePollInterval(st.waitHint));
        if (clock_.tickMs() - began > stopLimitMs) throw Exception("%s: timed out waiting for service to stop", name);
        st = queryForWait(name);
    }
    if (st.state == ServiceState::stopped) return;
    try {
        st = manager_.stop(name);
    } catch (const EOSError& e) {
        // The service ended by itself between the query and the request, which is the result the
        // caller wanted.
        if (e.code() == serviceError::notActive) return;
        throw;
    }
    uint64_t sent = clock_.tickMs();
    while (st.state != ServiceState::stopped) {
        clock_.sleepMs(servicePollInterval(st.waitHint));
        st = queryForWait(name);
        // Without wait the call still sleeps one interval and queries once after the request,
        // unless stop() already answered with stopped. A failure of that query therefore reaches
        // the caller too.
        if (!wait) return;
        if (st.state != ServiceState::stopped && clock_.tickMs() - sent > stopLimitMs)
            throw Exception("%s: timed out waiting for service to stop", name);
    }
}

// When the stop throws, no start is sent. A service that is already stopped is just started.
void ServiceControl::restartService(const std::string& name, bool wait) {
    stopService(name, wait);
    startService(name, wait);
}

bool ServiceControl::serviceStateIn(const std::string& name, ServiceStateSet states) {
    return states.contains(manager_.query(name).state);
}

namespace {
ServiceControl& defaultControl() {
    static ServiceControl control(defaultServiceManager(), systemServiceWaitClock());
    return control;
}
}  // namespace

void startService(const std::string& name, bool wait) { defaultControl().startService(name, wait); }
void stopService(const std::string& name, bool wait) { defaultControl().stopService(name, wait); }
void restartService(const std::string& name, bool wait) { defaultControl().restartService(name, wait); }
bool serviceStateIn(const std::string& name, ServiceStateSet states) {
    return defaultControl().serviceStateIn(name, states);
}
bool isServiceRunning(const std::string& name) { return serviceStateIn(name, {ServiceState::running}); }
bool isServiceStopped(const std::string& name) { return serviceStateIn(name, {ServiceState::stopped}); }
bool isServiceStopping(const std::string& name) { return serviceStateIn(name, {ServiceState::stopPending}); }

void setServiceDescription(const std::string& name, const std::string& text) {
    defaultServiceManager().setDescription(name, text);
}

void registerEventSource(const std::string&, const std::string&) {}
void unregisterEventSource(const std::string&) {}

}  // namespace mosaro
