/*
 * Runs the save steps in a fixed order under one try block, so the first exception skips every
 * later step, the restart question included.
 */
#include "configSave.h"

#include "jqFormat.h"
#include "logHandler.h"
#include "prompter.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

void run(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

bool saveConfiguration(TVRXSettings& settings, IPrompter& prompter, const TSaveSteps& steps) {
    try {
        run(steps.storeActiveTab);
        if (steps.rebuildSyncProfiles) steps.rebuildSyncProfiles(settings);
        // Comes after both model steps, so the file gets what they put into the model.
        settings.save();
        run(steps.writeUploadSettings);
        run(steps.saveRemoteSites);
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningFmt("Settings not saved: %s", e.what());
        prompter.error(jqFormat("Your settings could not be saved.\r\n\r\n%s", e.what()));
        return false;
    }
    // Outside the try block: the files are written by now, so a failing restart goes to the
    // caller.
    if (prompter.confirm(jqFormat("Your settings were saved. Restart the %s service?", settings.getAppTitle())))
        run(steps.restartServices);
    run(steps.refreshLogView);
    return true;
}

}  // namespace mosaro
