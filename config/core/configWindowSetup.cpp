/*
 * Provides the main window's setup and maintenance actions as free functions over the settings,
 * the services and the prompter, with no state of their own. Expected failures become a result the
 * window can show: false, a message text or an error prompt. The level change instead lets an
 * unknown name out as an exception. The database rebuild is the one destructive path and has to
 * see both services stopped before it touches the file.
 */
#include "configWindowSetup.h"

#include <filesystem>

#include "appInfo.h"
#include "fileVersion.h"
#include "httpServer.h"
#include "logHandler.h"
#include "programNames.h"
#include "prompter.h"
#include "serviceControl.h"
#include "serviceControlThread.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

void log(TLogLevel level, const std::string& text) {
    if (hasLog()) getLog().log(text, level);
}

// The database's file, only when DatabasePath names one inside the folder.
std::string databaseFile(const TVRXSettings& settings) {
    // The path is judged part by part, not resolved: "data/usage.db" is joined to the settings
    // folder, while "a/../usage.db" is refused although it would stay inside. An empty result
    // means there is nothing that may be deleted.
    const std::filesystem::path relative(settings.getDatabasePath());
    if (relative.empty() || relative.is_absolute()) return "";
    for (const auto& part : relative)
        if (part == "..") return "";
    return settings.getConfigDir() + relative.string();
}

bool bothStopped(ServiceControl& services) {
    return services.serviceStateIn(kMainServiceName, {ServiceState::stopped}) &&
           services.serviceStateIn(kHelperServiceName, {ServiceState::stopped});
}

}  // namespace

bool startConfigLog(TVRXSettings& settings, const TAppInfo* appInfo) {
    try {
        // The size is widened to 64 bits before it is multiplied, so a large setting does not
        // overflow; 500 gives 500000.
        getLog().start(settings.getConfigDir() + "logs/config/",
                       std::int64_t(settings.getMaxLogFileSizeKBytes()) * 1000, settings.getMaxLogLinesPerMonth(),
                       settings.getLogLevel(), "MR_Configuration-", appInfo, settings.getMinLogsSpaceMegs());
        return true;
    } catch (const IniException& e) {
        getLog().severeException(e, "Cannot start: unable to read settings");
        return false;
    }
}

std::string configWindowTitle(const std::string& appTitle) { return jqFormat("%s Configuration", appTitle); }

std::string versionLabelText(const std::string& programFolder) {
    return jqFormat("Version %s", fileVersionText(programFolder + kServiceProgramFile));
}

std::string mediaServerNoteText(const std::string& vrxRoot) {
    return jqFormat(
        "Note: Please add an on-demand shortcut from \"/MR\" to \"%scontent\\\" in your Windows Media Services "
        "configuration",
        vrxRoot);
}

void changeLogLevel(TVRXSettings& settings, const std::string& levelName) {
    // Parsed before anything changes: an unknown name throws here and leaves both the log and the
    // settings as they were.
    const std::string name = logLevelName(parseLogLevel(levelName));
    if (hasLog()) getLog().setLevel(name);
    settings.setLogLevel(name);
}

bool servicesInstalled(IServiceManager& manager) {
    try {
        return manager.exists(kMainServiceName);
    } catch (const std::exception&) {
        // A service manager that cannot be asked counts as "not installed".
        return false;
    }
}

std::string portTestMessage(int enteredPort, int runningPort, bool startEnabled) {
    log(TLogLevel::FINE,
        jqFormat("Checking to see whether port \"%u\" is in use (current port is \"%u)", enteredPort, runningPort));
    std::string message = "That port is presently in use by this application.";
    // The running services' own port is not probed, since they hold it and listening would fail;
    // the first message stands.
    if (startEnabled || enteredPort != runningPort) {
        bool available = false;
        try {
            TIdCustomHTTPServer server;
            server.bindings.push_back({"", enteredPort});
            // Listening for a moment is the probe. An exception leaves available false, and the
            // port is released before the answer is returned.
            server.setActive(true);
            available = server.active();
            server.setActive(false);
        } catch (const std::exception& e) {
            log(TLogLevel::FINE, e.what());
        }
        message = available ? jqFormat("The selected port of %u is currently available.", enteredPort)
                            : jqFormat("Sorry, the selected port of %u is unavailable right now.", enteredPort);
    }
    log(TLogLevel::STATUS, message);
    return message;
}

void rebuildDatabase(TVRXSettings& settings, ServiceControl& services, IPrompter& prompter) {
    const std::string title = settings.getAppTitle();
    try {
        runServiceControl(TServiceControlMode::stop, services);
    } catch (const std::exception&) {
        // the state check below decides
    }
    const std::string file = databaseFile(settings);
    // remove() returns false without an error for a file that is not there, so a missing database
    // counts as emptied; only false with ec set is a failure. The order of the || terms keeps
    // remove() from running unless both services are stopped and the path was accepted.
    std::error_code ec;
    bool stopped = false;
    try {
        stopped = bothStopped(services);
    } catch (const std::exception&) {
    }
    // A running service would go on writing into the deleted file and lose it.
    if (!stopped || file.empty() || (!std::filesystem::remove(file, ec) && ec)) {
        prompter.error(jqFormat("The database file \"%s\" could not be removed.", settings.getDatabasePath()));
        return;
    }
    if (prompter.confirm(jqFormat("The database was successfully emptied. Restart the %s service?", title))) {
        try {
            runServiceControl(TServiceControlMode::start, services);
        } catch (const std::exception& e) {
            prompter.error(e.what());
        }
    }
}

}  // namespace mosaro
