/*
 * Turns the callbacks of a service host into an ordered start and stop of the media library. The
 * constructor hooks the handlers up; serviceStart then opens the log from the settings and hands
 * over to startComponents, which checks the content folder, starts the TOC maker and the watcher,
 * and opens the web server last. A start fails either by an exception, by a false return, or by a
 * true return with the started flag cleared, and serviceStart treats these differently.
 * serviceStop also serves as the clean-up after a failed start, so it copes with components that
 * were not created yet.
 */
#include "mosaro4Service.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "appInfo.h"
#include "filePaths.h"
#include "localNetworkAddress.h"
#include "serviceControl.h"
#include "urlRegistration.h"
#include "vrxLog.h"
#include "vrxSettings.h"
#include "webserver.h"

namespace mosaro {

namespace {

namespace fs = std::filesystem;

// Without a seed std::rand gives the same sequence in every process. The constructor seeds, and
// serviceStart seeds again.
void seedRandom() { std::srand(std::random_device{}()); }

}  // namespace

Tmosaro4::Tmosaro4(TServiceApplication& app, ServiceComponentFactories components)
    : TService("mosaro4", "Mosaro 4"), app_(app), components_(std::move(components)) {
    setWaitHint(5500);
    // Idle priority for the process; threads created later inherit it.
    ::setpriority(PRIO_PROCESS, 0, 19);
    appIdentity_ = &TAppInfo::create("Mosaro 4");
    log_ = new TVRXLog(this);
    seedRandom();

    // The handlers capture this, so the object has to stay at its address for as long as the host
    // may call them. Uninstalling gets a copy of the install handler, so both take a rename from
    // the command line in the same way.
    beforeInstall = [this](TService&) { serviceBeforeInstall(); };
    beforeUninstall = beforeInstall;
    afterInstall = [this](TService&) { serviceAfterInstall(); };
    afterUninstall = [this](TService&) { serviceAfterUninstall(); };
    // The settings are read when the unit is described, not when the handler is set.
    describeUnit = [](TService&, ServiceUnitDefinition& unit) {
        unit.writablePaths = serviceWritablePaths(getSettings());
    };
    onStart = [this](TService&, bool& started) { serviceStart(started); };
    onStop = [this](TService&, bool& stopped) { serviceStop(stopped); };
    onShutdown = [this](TService&) { serviceShutdown(); };
}

// Defined here because the header only declares TWebserver, and the unique_ptr member needs the
// complete type to delete it.
Tmosaro4::~Tmosaro4() = default;

void Tmosaro4::serviceBeforeInstall() { applyServiceRename(app_.arguments(), *this); }

void Tmosaro4::serviceAfterInstall() {
    setServiceDescription(
        name(), jqFormat("%s service. If disabled, certain video on demand features will no longer be available.",
                         getSettings().getAppTitle()));
    // The registration is made under name(), and serviceAfterUninstall removes it by the same
    // name.
    registerEventSource(name(), appIdentity_->programPath());
}

void Tmosaro4::serviceAfterUninstall() { unregisterEventSource(name()); }

// Only logs; the components are taken down by serviceStop.
void Tmosaro4::serviceShutdown() { getLog().status("System shutting down/rebooting"); }

// The first try block covers settings and log. A failure there returns at once, as no component
// exists yet that would need stopping. The second covers the components and falls through to the
// check at the end.
void Tmosaro4::serviceStart(bool& started) {
    seedRandom();
    try {
        TVRXSettings& s = getSettings();
        // The 64-bit factor widens the product: a setting of 3,000,000 gives 3,000,000,000, more
        // than a 32-bit int can hold.
        getLog().start(s.getConfigDir() + "logs/", s.getMaxLogFileSizeKBytes() * std::int64_t{1000},
                       s.getMaxLogLinesPerMonth(), s.getLogLevel(), "Mosaro_Service-", appIdentity_,
                       s.getMinLogsSpaceMegs());
    } catch (const IniException& e) {
        getLog().severeException(e, "Cannot start: unable to read settings");
        started = false;
        return;
    } catch (const std::exception& e) {
        getLog().severeException(e, std::string("The service cannot start: ") + e.what());
        started = false;
        // Freeing the settings may raise as well; that is swallowed so that the failure already
        // logged stays the reported one.
        try {
            TVRXSettings::freeInstance();
        } catch (const std::exception&) {
        }
        return;
    }
    try {
        // A stage that gave up on its own has said why and needs no stop.
        if (!startComponents(started)) return;
    } catch (const std::exception& e) {
        getLog().severeSupportInfo(e);
        started = false;
    }
    // Reached after an exception and also when startComponents returned true without a running web
    // server. Outside foreground mode the parts already started are taken down here; the local
    // flag only satisfies serviceStop's signature.
    if (!started && !app_.foregroundMode()) {
        bool stopped = false;
        serviceStop(stopped);
    }
}

bool Tmosaro4::startComponents(bool& started) {
    getLog().status(appIdentity_->programPath() + " running at " + localNetworkAddress());

    TVRXSettings& settings = getSettings();
    // The trailing slash matters beyond this function: root goes into the registration, where
    // folder names are appended to it directly.
    std::string root = withTrailingSlash(settings.getVRXRoot());
    std::string content = root + "content";
    std::error_code ec;
    if (fs::is_directory(content, ec)) {
        // The slash is cut from root and put back by the format, so /srv/vrx/ is logged as
        // /srv/vrx/content.
        getLog().statusFmt("Using %s/content as content root", withoutTrailingSlashes(root));
    } else {
        getLog().statusFmt("Content root (%scontent) does not exist. Attempting to create it.", root);
        fs::create_directories(content, ec);
        if (ec) getLog().warningFmt("Failed to make content root: %s: %s", content, ec.message());
        // This second look decides, not the error from creating the folder, which only yields a
        // warning. If content is a plain file, creation fails and the start ends here.
        if (!fs::is_directory(content, ec)) {
            getLog().severeFmt("Fatal error, unable to find VRX Root [%s]", content);
            started = false;
            // The log is closed here already, which is why serviceStart returns on false without
            // writing anything more.
            getLog().stopAndFree(true, 3000);
            return false;
        }
    }

    // An empty factory means the component is left out, and tocMaker_ stays null.
    if (components_.tocMaker) {
        tocMaker_ = components_.tocMaker();
        tocMaker_->start();
    }
    setWaitHint(30000);

    if (components_.watcher) {
        // Only building the watcher is guarded here. An exception from its start() further down
        // leaves this function and makes serviceStart run the stop.
        try {
            watcher_ = components_.watcher();
        } catch (const std::exception& e) {
            getLog().warning(e.what());
            getLog().severe("The service cannot start.");
            started = false;
            return false;
        }
    }
    getLog().status("Starting components");
    if (watcher_) watcher_->start();
    setWaitHint(15000);

    // Has to come before the web server is opened: once uploads can arrive, a file with the prefix
    // may belong to one still in progress.
    if (!settings.getLeaveTempFiles()) deleteFailedUploads();

    int port = settings.getServerOptionsPort();
    webServer_ = std::make_unique<TWebserver>();
    webServer_->setPort(port);
    webServer_->setInitialThreads(settings.getInitialThreads());
    webServer_->setMaxThreads(settings.getMaxThreads());
    webServer_->setPoolThreads(settings.getPoolThreads());

    bool bound = false;
    // Blank entries are skipped, so a list holding nothing but blanks counts as no list and leaves
    // the server on its default address.
    for (const std::string& address : settings.getBindAddress()) {
        if (address.empty()) continue;
        getLog().statusFmt("Binding to specific address: %s", address);
        webServer_->addBinding(address);
        bound = true;
    }
    if (!bound) getLog().fine("Binding to default address");

    // The maker may be null. The registration functions that need one then raise, which fails the
    // start.
    TXmlMaker* maker = components_.madeTocMaker ? components_.madeTocMaker() : nullptr;
    UrlRegistration registration{*webServer_,         settings, maker, appIdentity_->programFolder(), root,
                                 registrationObjects_};
    // All URLs are registered before setActive, so that no request meets a half-filled URL space.
    registerUrlSpace(registration);

    webServer_->openAccessLog(getLog().getLogDirectory() + "webserver/", settings.getMinLogsSpaceMegs(),
                              settings.getMaxLogFileSizeKBytes() * std::int64_t{1000});
    try {
        webServer_->setActive(true);
    } catch (const std::exception& e) {
        getLog().warning(e.what());
    }
    // An exception from setActive has only been logged as a warning; the server's own state
    // settles the result. A false started with a true return tells serviceStart that the clean-up
    // is still to be done.
    if (webServer_->active()) {
        getLog().statusFmt("HTTP Server active on port %u", port);
        started = true;
    } else {
        getLog().severeFmt("Unable to start HTTP Server on port %u", port);
        started = false;
    }
    return true;
}

// Looks at the folder itself, not at its subfolders. A missing or unreadable folder sets ec and
// ends the loop without a message.
void Tmosaro4::deleteFailedUploads() {
    std::string folder = getSettings().getUploadTempPath();
    if (folder.empty()) folder = withTrailingSlash(getSettings().getVRXRoot()) + "tmp/";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // Tests for a prefix: jqupload-17 is found at 0 and goes on, while old-jqupload-17 is not
        // found at 0 and is kept.
        if (p.filename().string().rfind("jqupload-", 0) != 0) continue;
        if (it->is_directory(ec)) continue;
        getLog().statusFmt("Deleting failed upload: %s", p.string());
        ::unlink(p.c_str());  // a failed delete is left for the next start
    }
}

// The order is fixed: the web server goes first, so no request is running when the components and
// the objects its modules refer to are released. The null checks allow a call after a partial
// start.
void Tmosaro4::serviceStop(bool& stopped) {
    getLog().status("Request to stop service received");
    webServer_.reset();  // waits for running requests, then closes its access log
    if (tocMaker_) {
        tocMaker_->stop(3000);
        tocMaker_.reset();
    }
    if (watcher_) {
        watcher_->stop(3000);
        watcher_.reset();
    }
    registrationObjects_.clear();
    setWaitHint(7500);
    getLog().status("*** SERVICE STOPPED ***");
    // Comes last because the steps above still write to the log.
    getLog().stopAndFree(true, 5000);
    stopped = true;
}

}  // namespace mosaro
