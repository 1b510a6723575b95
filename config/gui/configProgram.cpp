/*
 * Brings the configuration window up and keeps it running until it closes. The steps run in a
 * fixed order: check for a display, create the QApplication, claim the single instance slot, build
 * the objects the window refers to, then enter the event loop. A request from another instance
 * reaches the window through a pointer that is null outside the time the window can take it. The
 * exit status tells a normal end, or a slot already taken, from a failure.
 */
#include "configProgram.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdlib>

#include "appInfo.h"
#include "appTitle.h"
#include "commandLine.h"
#include "configWindow.h"
#include "configWindowSetup.h"
#include "linkModes.h"
#include "logHandler.h"
#include "netShares.h"
#include "qtIntegration.h"
#include "qtPrompter.h"
#include "remoteServers.h"
#include "serviceControl.h"
#include "serviceManager.h"
#include "singleInstance.h"
#include "uiText.h"
#include "urlOpener.h"
#include "vrxSettings.h"
#include "wmEncs.h"

namespace mosaro {
namespace {

// Takes the window pointer by reference because the slot is claimed before the window exists; the
// hook reads it when a request is handled. False means this process should end.
bool claimWindow(IPrompter& prompter, QWidget*& window) {
    TInstanceHooks hooks;
    // Asked from the guard's thread: the window is raised on its own.
    hooks.onRequest = [&window](const std::string& request) {
        // Passing qApp as context runs the lambda on the GUI thread, where widgets must be
        // touched. The request is copied, since its reference may end before the lambda runs.
        QMetaObject::invokeMethod(qApp, [&window, request] {
            if (!window) return;
            if (request == "close") {
                window->close();
                return;
            }
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    };
    hooks.askToTerminate = [&prompter](const std::string& question) { return prompter.confirm(question); };
    try {
        return getAppInfo().claimInstanceSlot(hooks, 1, true);
    } catch (const std::exception& e) {
        // No runtime folder: run without the guard rather than not at all.
        if (hasLog()) getLog().warningFmt("Single instance guard not available: %s", e.what());
        return true;
    }
}

// Qt aborts without a display; say so in plain words instead.
bool haveDisplay() {
    // A variable that is set but empty counts as missing; one non-empty value of the three is
    // enough.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int runConfigWindow(int argc, char** argv) {
    if (!haveDisplay()) {
        TStderrPrompter().error(
            "cannot open the configuration window: no display (DISPLAY is not set); commands: start, stop, "
            "rebuild, URL:<path>");
        return kExitFailed;
    }
    QApplication app(argc, argv);
    serveCallQueueFromQt();
    quitOnTerminationSignals();
    TVRXSettings& settings = getSettings();
    QApplication::setApplicationDisplayName(toQt(configWindowTitle(settings.getAppTitle())));
    TQtPrompter prompter;
    QWidget* shown = nullptr;
    if (!claimWindow(prompter, shown)) return kExitOk;
    startConfigLog(settings, &getAppInfo());

    ServiceControl services(defaultServiceManager(), systemServiceWaitClock());
    TRemoteServers sites(settings.getConfigDir());
    TNetShares shares;
    auto mediaProvider = createNoMediaServerProvider();
    TWmEncs mediaServer(*mediaProvider);
    // The context holds references to the locals above, so they must be declared before the window
    // and thus outlive it. The four empty entries at its end are the editors and the folder
    // chooser.
    TConfigWindowContext context{settings,
                                 prompter,
                                 services,
                                 servicesInstalled(defaultServiceManager()),
                                 sites,
                                 shares,
                                 mediaServer,
                                 fullComputerName(),
                                 getAppInfo().programFolder(),
                                 [&prompter](const std::string& path) {
                                     try {
                                         openUrlInBrowser(path);
                                     } catch (const std::exception& e) {
                                         prompter.error(e.what());
                                     }
                                 },
                                 {},
                                 {},
                                 {},
                                 {}};
    TConfigWindow window(context);
    prompter.setOwner(&window);
    attachTitleWindow({[&window] { return getTitleUtf8(&window); },
                       [&window](const std::string& title) { setUiText(&window, title); }});
    shown = &window;
    window.show();
    const int status = app.exec();
    // Cleared before the window is destroyed, so a request handled late finds null and returns.
    shown = nullptr;
    attachTitleWindow({});
    return status == 0 ? kExitOk : kExitFailed;
}

}  // namespace mosaro
