/*
 * Asks systemd over the system bus for its overall state; a host not booted with systemd, or a bus
 * that cannot be reached, counts as not shutting down.
 */
#include "systemShutdown.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>

namespace mosaro {

bool systemIsShuttingDown() {
    if (sd_booted() <= 0) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return false;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    char* state = nullptr;
    int r = sd_bus_get_property_string(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                       "org.freedesktop.systemd1.Manager", "SystemState", &err, &state);
    bool stopping = r >= 0 && state && std::strcmp(state, "stopping") == 0;
    // Reached after a failed read too, when state is still null, which free accepts.
    std::free(state);
    sd_bus_error_free(&err);
    sd_bus_flush_close_unref(bus);
    return stopping;
}

}  // namespace mosaro
