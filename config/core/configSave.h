#pragma once
// Save of the main window: the active tab into the model, the sync profiles
// rebuilt, the settings file written, then settings.json and the remote
// sites; only when all of it was written is the save called done and the
// restart offered.
#include <functional>
#include <string>

namespace mosaro {

class IPrompter;
class TVRXSettings;

struct TSaveSteps {
    std::function<void()> storeActiveTab;  // the form or the Advanced grid
    std::function<void(TVRXSettings&)> rebuildSyncProfiles;
    std::function<void()> writeUploadSettings;
    std::function<void()> saveRemoteSites;
    std::function<void()> restartServices;  // the Restart action
    std::function<void()> refreshLogView;
};

// True when everything was written. A failure is shown as "Your settings
// could not be saved." with its reason; nothing is called saved then and
// no restart is offered. Empty steps are skipped.
bool saveConfiguration(TVRXSettings& settings, IPrompter& prompter, const TSaveSteps& steps);

}  // namespace mosaro
