/*
 * Hosts service modules in one process: it reads the command line, installs or removes their
 * units, or runs the module added last, as a managed service or in the foreground. Control signals
 * are blocked at construction and taken by one thread, which puts a stop code into the
 * application's queue; the run loops and processMessages() take it out there. A module reports its
 * state through the application to the reporter that the run sets up. Create the application
 * before other threads, so that they inherit the signal mask, and add the modules before run().
 */
#include "serviceApplication.h"

#include <grp.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "buildVersion.h"
#include "exceptions.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "systemShutdown.h"

namespace mosaro {

namespace {

std::mutex appMutex;
TServiceApplication* currentApp = nullptr;

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// One thread per process takes the control signals for whichever
// application exists; it lives until the process ends.
void startSignalThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::signal(SIGPIPE, SIG_IGN);
        // The thread object is never deleted, as destroying a std::thread that is still joinable
        // ends the program.
        new std::thread([] {
            sigset_t set = controlSignals();
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) continue;
                if (sig == SIGHUP) continue;  // no reload: the settings are read once per start
                std::lock_guard lock(appMutex);
                if (currentApp) currentApp->postControl(ServiceControlCode::stop);
            }
        });
    });
}

std::string programPath(const std::vector<std::string>& args) {
    char buf[PATH_MAX];
    // readlink adds no end mark, so the text is built from the returned length. If the link cannot
    // be read, args[0] has to do.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return args.empty() ? std::string() : args[0];
}

}  // namespace

ServiceUnitDefinition serviceUnitDefinitionOf(TService& module, const std::string& programPath) {
    ServiceUnitDefinition unit;
    unit.name = module.name();
    unit.displayName = module.displayName();
    unit.programPath = programPath;
    const char* user = std::getenv("MOSARO_SERVICE_USER");
    // Unset gives mosaro; set but empty gives a unit without a user, which skips the account
    // check.
    unit.user = user ? user : "mosaro";
    if (!unit.user.empty()) {
        // A unit naming an account that does not exist would never start.
        std::vector<char> buf(16384);
        passwd pw{}, *found = nullptr;
        if (::getpwnam_r(unit.user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
            throw Exception(
                jqFormat("The user %s does not exist; create it first (useradd --system --no-create-home "
                         "%s) or name another with MOSARO_SERVICE_USER",
                         unit.user, unit.user));
        std::vector<char> gbuf(16384);
        group gr{}, *grFound = nullptr;
        if (::getgrgid_r(pw.pw_gid, &gr, gbuf.data(), gbuf.size(), &grFound) == 0 && grFound) unit.group = gr.gr_name;
    }
    for (const char* name : {"MOSARO_APPDATA", "MOSARO_SETTINGS_KEY_FILE"})
        if (const char* v = std::getenv(name); v && *v) unit.environment.emplace_back(name, v);
    // Runs last so that the module can change what was filled in above.
    if (module.describeUnit) module.describeUnit(module, unit);
    return unit;
}

// Takes the word after one - or / in upper or lower case: -install and /INSTALL match, --install
// does not, since its second dash is compared as well. args[0], the program, is skipped.
bool hasSwitch(const std::vector<std::string>& args, std::string_view word) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && equalsNoCase(std::string_view(a).substr(1), word))
            return true;
    }
    return false;
}

// For /name foo the loop stands at foo, sees /name before it and renames the module. A value that
// starts with / counts as the next switch, and the first empty argument ends the search.
void applyServiceRename(const std::vector<std::string>& args, TService& module) {
    for (size_t i = 1; i < args.size() && !args[i].empty(); ++i) {
        const std::string& value = args[i];
        if (value[0] == '/') continue;
        if (equalsNoCase(args[i - 1], "/name"))
            module.setName(value);
        else if (equalsNoCase(args[i - 1], "/displayname"))
            module.setDisplayName(value);
    }
}

TService::TService(std::string name, std::string displayName)
    : name_(std::move(name)), displayName_(std::move(displayName)) {}

// Copies the status under the lock and passes the copy on after releasing it, so a slow reporter
// does not hold up other users of the status. Without an application the status is only stored.
void TService::report(ServiceState state, uint32_t checkPoint) {
    ServiceStatus st;
    {
        std::lock_guard lock(statusMutex_);
        status_.state = state;
        status_.checkPoint = checkPoint;
        status_.waitHint = waitHint_.load();
        st = status_;
    }
    if (app_) app_->reportStatus(st);
}

// Takes effect at once only during a pending start or stop, where it reports again with the
// checkpoint one higher, 1 becoming 2 for example. Otherwise the next report carries it. report()
// locks statusMutex_ itself, so the lock must be released before the call.
void TService::setWaitHint(uint32_t ms) {
    waitHint_.store(ms);
    ServiceState state;
    uint32_t next;
    {
        std::lock_guard lock(statusMutex_);
        state = status_.state;
        next = status_.checkPoint + 1;
    }
    if (state == ServiceState::startPending || state == ServiceState::stopPending) report(state, next);
}

void TService::logMessage(const std::string& text) {
    TEventLogger logger(name_);
    logger.logMessage(text);
}

TServiceApplication::TServiceApplication(int argc, const char* const* argv) : eventLogger_("") {
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
    sigset_t set = controlSignals();
    // sigwait needs these signals blocked in each thread, and a new thread inherits the mask of
    // its creator. So this must come before startSignalThread() and before other threads;
    // otherwise SIGTERM could take its default action and end the process without onStop.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::string prog = programPath(args_);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is used.
    eventLogger_.setIdent(prog.substr(prog.rfind('/') + 1));
    const char* mode = std::getenv("MOSARO_SERVICE_MODE");
    startedByManager_ = mode && *mode;
    std::lock_guard lock(appMutex);
    currentApp = this;
    startSignalThread();
}

TServiceApplication::~TServiceApplication() {
    std::lock_guard lock(appMutex);
    if (currentApp == this) currentApp = nullptr;
}

TServiceApplication* serviceApplication() {
    std::lock_guard lock(appMutex);
    return currentApp;
}

int TServiceApplication::handleCommandLine(const std::string& description, std::vector<TProgramSwitch> extra) {
    TProgramUsage usage;
    std::string prog = programPath(args_);
    usage.program = prog.substr(prog.rfind('/') + 1);
    usage.description = description;
    usage.version = kBuildVersionText;
    usage.switches = serviceInstallSwitches();
    for (TProgramSwitch& s : extra) usage.switches.push_back(std::move(s));
    return checkCommandLine(args_, usage, std::cout, std::cerr);
}

// Keeps only a pointer: the module must outlive the application's use of it.
void TServiceApplication::addModule(TService& module) {
    module.app_ = this;
    modules_.push_back(&module);
}

void TServiceApplication::postControl(ServiceControlCode code) {
    {
        std::lock_guard lock(controlMutex_);
        controls_.push_back(code);
    }
    controlReady_.notify_all();
}

// Takes the oldest control code. A negative timeout waits without limit, 0 only looks; false means
// that none came and leaves code unchanged.
bool TServiceApplication::waitForControl(int timeoutMs, ServiceControlCode& code) {
    std::unique_lock lock(controlMutex_);
    if (timeoutMs < 0)
        controlReady_.wait(lock, [&] { return !controls_.empty(); });
    else if (!controlReady_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !controls_.empty(); }))
        return false;
    code = controls_.front();
    controls_.erase(controls_.begin());
    return true;
}

// Empties the queue without waiting and, on a stop or shutdown, sets terminated on all modules, so
// a long onExecute can call it to notice a stop. The codes are used up: a later waitForControl()
// does not see them.
void TServiceApplication::processMessages() {
    ServiceControlCode code;
    while (waitForControl(0, code))
        if (code == ServiceControlCode::stop || code == ServiceControlCode::shutdown)
            for (TService* m : modules_) m->terminated_.store(true);
}

void TServiceApplication::reportStatus(const ServiceStatus& status) {
    std::lock_guard lock(reporterMutex_);
    if (reporter_) reporter_->report(status);
}

void TServiceApplication::callGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        eventLogger_.logMessage(e.what());
    }
}

void TServiceApplication::runAndExit() {
    const int rc = run();
    // Lines queued after an early end of the start are written before the exit.
    if (hasLog()) getLog().stopAndFree(true, 5000);
    // _exit runs no destructors or exit handlers, so buffered C output must be flushed by hand.
    std::fflush(nullptr);
    ::_exit(rc);
}

int TServiceApplication::run() {
    bool install = hasSwitch(args_, "INSTALL");
    if (install || hasSwitch(args_, "UNINSTALL")) return installAll(install, hasSwitch(args_, "SILENT"));

    for (TService* m : modules_) {
        // beforeInstall also runs on a normal start, before the module's name is read below, so a
        // name that it sets is used here too.
        if (m->beforeInstall) callGuarded([&] { m->beforeInstall(*m); });
    }
    ServiceModeInfo mode = takeServiceModeFromEnvironment();
    if (modules_.empty()) return 0;
    TService& module = *modules_.back();
    eventLogger_.setIdent(module.name());
    if (mode.mode.empty()) return runForeground(module);
    {
        std::lock_guard lock(reporterMutex_);
        reporter_ = std::move(mode.reporter);
    }
    return runServiceMode(module, *reporter_, mode.mode);
}

// An exception in onStart counts as a refused start; it is logged and does not reach the caller.
bool TServiceApplication::callStart(TService& module) {
    bool started = true;
    if (module.onStart) {
        try {
            module.onStart(module, started);
        } catch (const std::exception& e) {
            eventLogger_.logMessage(e.what());
            started = false;
        }
    }
    return started;
}

int TServiceApplication::runServiceMode(TService& module, IServiceStatusReporter&, const std::string& mode) {
    module.report(ServiceState::startPending, 1);
    // After a refused start onStop is not called; the manager is told stopped and the exit code is
    // 1.
    if (!callStart(module)) {
        module.report(ServiceState::stopped, 0);
        return 1;
    }
    module.report(ServiceState::running, 0);
    if (module.onExecute) {
        callGuarded([&] { module.onExecute(module); });
    } else {
        ServiceControlCode code;
        while (waitForControl(-1, code)) {
            if (code == ServiceControlCode::stop || code == ServiceControlCode::shutdown) break;
        }
    }
    module.terminated_.store(true);
    module.report(ServiceState::stopPending, 1);
    // systemd sends the same SIGTERM for a shutdown as for a stop; ask it which one this is.
    if (mode == "systemd" && module.onShutdown && systemIsShuttingDown())
        callGuarded([&] { module.onShutdown(module); });
    bool stopped = true;
    if (module.onStop) callGuarded([&] { module.onStop(module, stopped); });
    module.report(ServiceState::stopped, 0);
    return 0;
}

int TServiceApplication::runForeground(TService& module) {
    foreground_.store(true);
    bool started = callStart(module);
    // Fixed here, before onStop is handed started, so that the exit code depends on the start
    // alone.
    bool failed = !started;
    if (module.onExecute) callGuarded([&] { module.onExecute(module); });
    while (started && !module.terminated()) {
        ServiceControlCode code;
        // The short wait lets the loop also notice, within about 50 ms, that terminated was set
        // without a control code.
        if (waitForControl(50, code) && (code == ServiceControlCode::stop || code == ServiceControlCode::shutdown))
            break;
    }
    module.terminated_.store(true);
    if (module.onStop) callGuarded([&] { module.onStop(module, started); });
    return failed ? 1 : 0;
}

// Handles each module on its own: a failure is printed and makes the result 1, but the remaining
// modules still get their turn.
int TServiceApplication::installAll(bool install, bool silent) {
    std::unique_ptr<IServiceManager> owned;
    IServiceManager* manager = manager_;
    try {
        if (!manager) {
            owned = createServiceManager();
            manager = owned.get();
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    bool failed = false;
    for (TService* m : modules_) {
        try {
            if (install) {
                if (m->beforeInstall) m->beforeInstall(*m);
                ServiceUnitDefinition unit = serviceUnitDefinitionOf(*m, programPath(args_));
                manager->install(unit);
                // If afterInstall fails, the unit just written is taken out again. An error from
                // that removal is swallowed so that the first one is passed on.
                try {
                    if (m->afterInstall) m->afterInstall(*m);
                } catch (...) {
                    try {
                        manager->uninstall(unit.name);
                    } catch (const std::exception&) {
                    }
                    throw;
                }
            } else {
                if (m->beforeUninstall) m->beforeUninstall(*m);
                manager->uninstall(m->name());
                if (m->afterUninstall) m->afterUninstall(*m);
            }
        } catch (const std::exception& e) {
            failed = true;
            std::cerr << "Service \"" << m->displayName() << "\" failed to " << (install ? "install" : "uninstall")
                      << ": " << e.what() << std::endl;
        }
    }
    if (!failed && !silent)
        std::cout << (install ? "Service installed successfully" : "Service uninstalled successfully") << std::endl;
    return failed ? 1 : 0;
}

}  // namespace mosaro
