/*
 * Carries out start, stop and restart requests for the main and helper services and works out
 * which buttons the window offers. The thread's execute() calls runServiceControl, which logs an
 * error and rethrows it; execute() then stores it in the thread's result for the listener.
 * serviceButtons queries the service states directly on the caller's thread.
 */
#include "serviceControlThread.h"

#include "logHandler.h"
#include "programNames.h"
#include "serviceControl.h"

namespace mosaro {
namespace {

bool stopped(ServiceControl& s, const char* name) { return s.serviceStateIn(name, {ServiceState::stopped}); }

void log(TLogLevel level, const std::string& text) {
    // Lets these functions run where no log has been set up.
    if (hasLog()) getLog().log(text, level);
}

}  // namespace

const char* serviceControlVerb(TServiceControlMode mode) {
    switch (mode) {
        case TServiceControlMode::start:
            return "started";
        case TServiceControlMode::stop:
            return "stopped";
        case TServiceControlMode::restart:
            break;
    }
    // Restart leaves the switch to arrive here, so the function also returns a text for a value
    // outside the enum.
    return "restarted";
}

std::string serviceWaitTitle(const std::string& appTitle, TServiceControlMode mode) {
    log(TLogLevel::STATUS, jqFormat("%s Services are about to be %s", appTitle, serviceControlVerb(mode)));
    return jqFormat("%s services are being %s.", appTitle, serviceControlVerb(mode));
}

void runServiceControl(TServiceControlMode mode, ServiceControl& services) {
    try {
        switch (mode) {
            case TServiceControlMode::start:
                log(TLogLevel::FINEST, "Service Control: starting service");
                for (const char* name : {kMainServiceName, kHelperServiceName})
                    if (stopped(services, name)) services.startService(name, true);
                break;
            case TServiceControlMode::stop:
                log(TLogLevel::FINEST, "Service Control: stopping service");
                // Anything but stopped counts, so a service in a transitional state is asked to
                // stop too.
                for (const char* name : {kMainServiceName, kHelperServiceName})
                    if (!stopped(services, name)) services.stopService(name, true);
                break;
            case TServiceControlMode::restart:
                log(TLogLevel::FINEST, "Service Control: stopping service");
                services.restartService(kMainServiceName, true);
                services.restartService(kHelperServiceName, true);
                break;
        }
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningException(e, "An error occured during execution of the Service Control thread");
        throw;
    }
}

// services is kept by reference and used on the worker thread, so it must outlive this object.
TServiceControlThread::TServiceControlThread(IThreadNotifiable* listener, TServiceControlMode mode,
                                             ServiceControl& services)
    : TManagedThread(listener), mode_(mode), services_(services) {
    log(TLogLevel::FINEST, "Created a new Service Control thread");
}

void TServiceControlThread::execute() {
    try {
        runServiceControl(mode_, services_);
    } catch (const std::exception& e) {
        getResult().setFailed(e.what(), exceptionClassName(e));
    }
}

TServiceButtons serviceButtons(bool servicesInstalled, ServiceControl& services) {
    TServiceButtons b;
    try {
        // Nothing is queried when the services are not installed, and the helper is queried only
        // if the main service is not stopped.
        b.startEnabled =
            servicesInstalled && (stopped(services, kMainServiceName) || stopped(services, kHelperServiceName));
        b.stopEnabled = !b.startEnabled;
        b.stoppedLabelVisible = b.startEnabled;
    } catch (const std::exception&) {
        b = {false, false, true};
    }
    try {
        // Decides Stop separately from Start: with the main service running and the helper
        // stopped, both buttons are enabled and the label shows.
        b.stopEnabled = services.serviceStateIn(kMainServiceName, {ServiceState::running});
    } catch (const std::exception&) {
        // The label is turned on here even if the first block left it hidden, as it does when the
        // services are not installed.
        b.stopEnabled = false;
        b.stoppedLabelVisible = true;
    }
    return b;
}

}  // namespace mosaro
