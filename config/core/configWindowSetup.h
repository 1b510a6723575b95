#pragma once
// What the main window is set up with before its widgets show anything:
// its log, its texts, the services-installed probe, the port test and the
// database rebuild.
#include <string>

namespace mosaro {

class IPrompter;
class IServiceManager;
class ServiceControl;
class TAppInfo;
class TVRXSettings;

// The utility's own log: settings folder + "logs/config/", prefix
// "MR_Configuration-", sizes and level from the settings. A settings value
// that cannot be read logs "Cannot start: unable to read settings" (SEVERE)
// and returns false.
bool startConfigLog(TVRXSettings& settings, const TAppInfo* appInfo);

// "%s Configuration" with the application title.
std::string configWindowTitle(const std::string& appTitle);
// "Version %s" with the main service program's file version.
std::string versionLabelText(const std::string& programFolder);
// The Video Engine tab's note, with VRXRoot.
std::string mediaServerNoteText(const std::string& vrxRoot);
// cbLogLevel's items, NONE first.
inline constexpr const char* kLogLevelComboItems[] = {"NONE", "FATAL", "SEVERE", "WARNING", "STATUS",
                                                      "FINE", "FINER", "FINEST", "ALL"};

// The Advanced tab's level choice: the utility's own log level and
// Log/LogLevel. ELogLevelError for an unknown name.
void changeLogLevel(TVRXSettings& settings, const std::string& levelName);

// True when the main service is installed with the service manager.
bool servicesInstalled(IServiceManager& manager);

// The port test: with the services not running (startEnabled) or another
// port than the running one, tries to listen on it; returns the message.
std::string portTestMessage(int enteredPort, int runningPort, bool startEnabled);

// Stops both services and, once both are stopped, deletes the usage
// database (Paths/DatabasePath, a file inside the settings folder); then
// offers to start them again. Nothing is deleted while a service still runs
// or for a path that leaves the settings folder.
void rebuildDatabase(TVRXSettings& settings, ServiceControl& services, IPrompter& prompter);

}  // namespace mosaro
