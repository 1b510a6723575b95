/*
 * Controls services by calling systemd's manager object over the system bus and by writing unit
 * files in one directory. Each public operation that needs systemd opens its own connection, so no
 * bus state is kept between calls. A name is checked and turned into a unit name, then into a bus
 * object whose properties give the status. Bus failures pass through raise(), which turns them
 * into service error codes. Operations that change unit files must also make systemd reload, or it
 * goes on using the definitions it has in memory.
 */
#include "systemdServiceManager.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "exceptions.h"
#include "serviceErrors.h"
#include "serviceStatusText.h"

namespace mosaro {

namespace {

constexpr const char* destination = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

// Sends messages still queued before closing, so a scope that ends early does not drop them.
struct BusCloser {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Owns the strings sd-bus may store in an error and frees them at scope end, also when raise()
// throws. Copying is deleted because two copies would free the same strings.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&e_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &e_; }
    bool has(const char* name) const { return sd_bus_error_has_name(&e_, name); }

private:
    sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

// Expects the negative errno of a failed call. Named D-Bus errors are tested first, since they
// tell more than the number; -EPERM and -EACCES also mean access denied. Everything else becomes
// requestTimeout with a text: a plain -ENOTCONN without a bus message gets the strerror text of
// ENOTCONN.
[[noreturn]] void raise(BusError& err, int r) {
    if (err.has("org.freedesktop.systemd1.NoSuchUnit") || err.has("org.freedesktop.systemd1.LoadFailed"))
        throw EOSError(serviceError::doesNotExist);
    if (err.has(SD_BUS_ERROR_ACCESS_DENIED) || err.has(SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED) ||
        r == -EPERM || r == -EACCES)
        throw EOSError(serviceError::accessDenied);
    const char* msg = err.get()->message ? err.get()->message : std::strerror(-r);
    throw EOSError(serviceError::requestTimeout, msg);
}

Bus openBus() {
    sd_bus* b = nullptr;
    int r = sd_bus_open_system(&b);
    if (r < 0) throw EOSError(serviceError::accessDenied, jqFormat("Cannot reach systemd: %s", std::strerror(-r)));
    Bus bus(b);
    // A desktop user gets the authorisation prompt instead of a plain refusal.
    sd_bus_set_allow_interactive_authorization(b, 1);
    return bus;
}

// Both the bus calls and unitPath() get their names here, so an invalid name is refused before it
// reaches systemd or becomes part of a path.
std::string unitName(const std::string& name) {
    if (!isValidServiceName(name)) throw EOSError(serviceError::doesNotExist);
    return serviceUnitFileName(name);
}

// LoadUnit, unlike GetUnit, also finds units systemd does not currently hold in memory. It
// succeeds even for a name without a unit file, so a returned path does not prove that the service
// exists; unitState() checks that.
std::string unitObject(sd_bus* bus, const std::string& name) {
    BusError err;
    sd_bus_message* m = nullptr;
    int r = sd_bus_call_method(bus, destination, managerPath, managerInterface, "LoadUnit", err.get(), &m, "s",
                               unitName(name).c_str());
    if (r < 0) raise(err, r);
    Message reply(m);
    const char* path = nullptr;
    r = sd_bus_message_read(m, "o", &path);
    if (r < 0) raise(err, r);
    // The path points into the reply message; the returned string is built from it before reply is
    // released.
    return path;
}

std::string property(sd_bus* bus, const std::string& object, const char* interface, const char* name) {
    BusError err;
    char* value = nullptr;
    int r = sd_bus_get_property_string(bus, destination, object.c_str(), interface, name, err.get(), &value);
    if (r < 0) raise(err, r);
    // sd-bus hands over a malloc'ed string: it is copied, then freed here.
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

struct UnitState {
    std::string object;
    std::string load;
    std::string active;
    std::string statusText;
};

// The common gate for status and control calls: a missing or masked unit raises doesNotExist
// before its other properties are read. The properties are fetched one by one, so they may come
// from slightly different moments.
UnitState unitState(sd_bus* bus, const std::string& name) {
    UnitState s;
    s.object = unitObject(bus, name);
    s.load = property(bus, s.object, "org.freedesktop.systemd1.Unit", "LoadState");
    // systemd answers "inactive" for any unknown name: only a loaded unit exists.
    if (s.load == "not-found" || s.load == "masked") throw EOSError(serviceError::doesNotExist);
    s.active = property(bus, s.object, "org.freedesktop.systemd1.Unit", "ActiveState");
    s.statusText = property(bus, s.object, "org.freedesktop.systemd1.Service", "StatusText");
    return s;
}

// States not named here count as stopped, so "failed" and "inactive" look the same to callers,
// while "reloading" counts as running.
ServiceStatus toStatus(const UnitState& s) {
    ServiceStatus st;
    if (s.active == "activating")
        st.state = ServiceState::startPending;
    else if (s.active == "deactivating")
        st.state = ServiceState::stopPending;
    else if (s.active == "active" || s.active == "reloading")
        st.state = ServiceState::running;
    else
        st.state = ServiceState::stopped;
    // Progress text matters only during a transition; text published by a running or stopped
    // service is ignored.
    if (st.state == ServiceState::startPending || st.state == ServiceState::stopPending)
        readServiceStatusText(s.statusText, st);
    return st;
}

// Returns when systemd has queued the job, not when the job has finished. Mode "replace" lets it
// take the place of a conflicting job already queued.
void callJob(sd_bus* bus, const char* method, const std::string& name) {
    BusError err;
    sd_bus_message* m = nullptr;
    int r = sd_bus_call_method(bus, destination, managerPath, managerInterface, method, err.get(), &m, "ss",
                               unitName(name).c_str(), "replace");
    if (r < 0) raise(err, r);
    sd_bus_message_unref(m);
}

// Makes systemd read all unit files again.
void reload(sd_bus* bus) {
    BusError err;
    sd_bus_message* m = nullptr;
    int r = sd_bus_call_method(bus, destination, managerPath, managerInterface, "Reload", err.get(), &m, "");
    if (r < 0) raise(err, r);
    sd_bus_message_unref(m);
}

// EnableUnitFiles(as files, b runtime, b force) and DisableUnitFiles(as, b).
void unitFiles(sd_bus* bus, const char* method, const std::string& name, bool enable) {
    BusError err;
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, destination, managerPath, managerInterface, method);
    if (r < 0) raise(err, r);
    // Takes ownership before the appends, so the message is released when one of them fails.
    Message call(m);
    std::string unit = unitName(name);
    // The list must end with a null pointer. A string array is appended whole, and the flags must
    // follow in the order of the method's signature.
    char* files[] = {unit.data(), nullptr};
    r = sd_bus_message_append_strv(m, files);
    // Runtime 0 makes the change last over a reboot; force 0 leaves conflicting links alone.
    // Disabling has no force flag, hence the single value.
    if (r >= 0) r = enable ? sd_bus_message_append(m, "bb", 0, 0) : sd_bus_message_append(m, "b", 0);
    if (r < 0) raise(err, r);
    sd_bus_message* reply = nullptr;
    r = sd_bus_call(bus, m, 0, err.get(), &reply);
    if (r < 0) raise(err, r);
    sd_bus_message_unref(reply);
}

}  // namespace

SystemdServiceManager::SystemdServiceManager() : SystemdServiceManager("/etc/systemd/system") {}

// The directory affects only the unit files written or removed here. Status and job calls go to
// systemd, which searches its own unit paths.
SystemdServiceManager::SystemdServiceManager(std::string unitDir) : unitDir_(std::move(unitDir)) {}

std::string SystemdServiceManager::unitPath(const std::string& name) const { return unitDir_ + "/" + unitName(name); }

// Only doesNotExist becomes false. Other errors go on to the caller, so an unreachable bus is not
// mistaken for a missing service.
bool SystemdServiceManager::exists(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    try {
        Bus bus = openBus();
        unitState(bus.get(), name);
        return true;
    } catch (const EOSError& e) {
        if (e.code() == serviceError::doesNotExist) return false;
        throw;
    }
}

ServiceStatus SystemdServiceManager::query(const std::string& name) {
    Bus bus = openBus();
    return toStatus(unitState(bus.get(), name));
}

// Gives 0 when the service has no main process, for example while it is stopped.
int SystemdServiceManager::mainPid(const std::string& name) {
    Bus bus = openBus();
    std::string object = unitState(bus.get(), name).object;
    BusError err;
    uint32_t pid = 0;
    int r = sd_bus_get_property_trivial(bus.get(), destination, object.c_str(), "org.freedesktop.systemd1.Service",
                                        "MainPID", err.get(), 'u', &pid);
    if (r < 0) raise(err, r);
    return static_cast<int>(pid);
}

// Any state but stopped is refused, pending ones included. The returned status is read just after
// queueing, so it may be startPending, or still stopped if the job has not begun.
ServiceStatus SystemdServiceManager::start(const std::string& name) {
    Bus bus = openBus();
    // systemd takes a start of an active unit as success; the callers expect a refusal.
    if (toStatus(unitState(bus.get(), name)).state != ServiceState::stopped)
        throw EOSError(serviceError::alreadyRunning);
    callJob(bus.get(), "StartUnit", name);
    return toStatus(unitState(bus.get(), name));
}

// A service that is still starting can be stopped, since only the stopped state is refused. The
// result may be stopPending; callers wait by calling query().
ServiceStatus SystemdServiceManager::stop(const std::string& name) {
    Bus bus = openBus();
    if (toStatus(unitState(bus.get(), name)).state == ServiceState::stopped) throw EOSError(serviceError::notActive);
    callJob(bus.get(), "StopUnit", name);
    return toStatus(unitState(bus.get(), name));
}

void SystemdServiceManager::setDescription(const std::string& name, const std::string& text) {
    std::string path = unitPath(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EOSError(serviceError::doesNotExist);
    std::ostringstream s;
    s << in.rdbuf();
    // The temporary file sits beside the unit file, so the rename stays on one file system and
    // replaces the old text in one step.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << withUnitDescription(s.str(), text);
        // Closing writes out the buffer, so a late failure such as a full disk shows in the stream
        // before the rename.
        out.close();
        if (!out) throw IOException(jqFormat("Cannot write %s", tmp));
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw IOException(jqFormat("Cannot replace %s", path));
    }
    Bus bus = openBus();
    reload(bus.get());
}

void SystemdServiceManager::install(const ServiceUnitDefinition& unit) {
    std::string text = serviceUnitText(unit);
    std::string path = unitPath(unit.name);
    // The result is an errno value, 0 for success; an existing unit gets its own error.
    int e = createNewUnitFile(path, path + ".new", text);
    if (e == EEXIST) throw EOSError(serviceError::alreadyExists);
    if (e == EACCES || e == EPERM) throw EOSError(serviceError::accessDenied);
    if (e != 0) throw IOException(jqFormat("Cannot write %s: %s", path, std::strerror(e)));
    Bus bus = openBus();
    // The first reload makes the new file known before it is enabled; the second takes in the
    // links that enabling created.
    reload(bus.get());
    unitFiles(bus.get(), "EnableUnitFiles", unit.name, true);
    reload(bus.get());
}

// Does not stop a running service; stop() is a separate call.
void SystemdServiceManager::uninstall(const std::string& name) {
    std::string path = unitPath(name);
    if (!std::filesystem::exists(path)) throw EOSError(serviceError::doesNotExist);
    Bus bus = openBus();
    // Disabled while the file still exists, because its install section tells which links belong
    // to it.
    unitFiles(bus.get(), "DisableUnitFiles", name, false);
    if (std::remove(path.c_str()) != 0) throw IOException(jqFormat("Cannot delete %s", path));
    reload(bus.get());
}

}  // namespace mosaro
