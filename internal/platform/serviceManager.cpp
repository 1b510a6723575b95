/*
 * Chooses the service manager back end, from the environment if it names one and otherwise by
 * probing the system, and keeps one instance for the whole process.
 */
#include "serviceManager.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <string_view>

#include "exceptions.h"
#include "pidFileServiceManager.h"
#include "systemdServiceManager.h"

namespace mosaro {

std::unique_ptr<IServiceManager> createServiceManager() {
    const char* env = std::getenv("MOSARO_SERVICE_MANAGER");
    std::string_view choice = env ? env : "";
    if (choice == "pidfile") return std::make_unique<PidFileServiceManager>();
    if (choice == "systemd") return std::make_unique<SystemdServiceManager>();
    // An empty variable counts as unset. The comparison is exact, so "Systemd" raises instead of
    // falling back to the probe.
    if (!choice.empty())
        throw InitialisationException(
            jqFormat("MOSARO_SERVICE_MANAGER must be systemd or pidfile, not \"%s\"", std::string(choice)));
    // sd_booted() answers with a negative number on failure, which also leads to the pid-file
    // controller.
    if (sd_booted() > 0) return std::make_unique<SystemdServiceManager>();
    return std::make_unique<PidFileServiceManager>();
}

IServiceManager& defaultServiceManager() {
    // Lives until the process ends, like the other process-wide objects.
    static IServiceManager* manager = createServiceManager().release();
    return *manager;
}

}  // namespace mosaro
