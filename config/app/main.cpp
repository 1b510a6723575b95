// MR4Cfg: the configuration utility. With one argument it runs that command
// without a window and ends; without one it opens the configuration window.
#include <csignal>
#include <cstdio>

#include <iostream>

#include "appInfo.h"
#include "buildVersion.h"
#include "serviceApplicationSwitches.h"
#include "commandLine.h"
#ifdef MOSARO_CONFIG_WINDOW
#include "configProgram.h"
#endif
#include "logHandler.h"
#include "programNames.h"
#include "prompter.h"
#include "serviceControl.h"
#include "urlOpener.h"
#include "vrxSettings.h"

using namespace mosaro;

namespace {

int run(int argc, char** argv) {
    // Before any window or setting: --help, --version and mistyped switches.
    const TProgramUsage usage{kConfigProgramFile,
                              "The configuration utility. Commands: start, stop, rebuild, URL:<path>; without one, "
                              "the window.",
                              kBuildVersionText,
                              {}};
    if (int rc = checkCommandLine({argv, argv + argc}, usage, std::cout, std::cerr); rc >= 0) return rc;
    // The process log exists from the start but command mode never starts
    // it, so no log file is opened.
    new TLogHandler();
    TAppInfo::create(kConfigApplicationName);

    const TParsedCommand command = parseCommandLine(argc, argv);
    TStderrPrompter prompter;
    if (command.command == TCfgCommand::Window) {
#ifdef MOSARO_CONFIG_WINDOW
        return runConfigWindow(argc, argv);
#else
        prompter.error(
            "the configuration window is not part of this build; commands: start, stop, rebuild, "
            "URL:<path>");
        return kExitUsage;
#endif
    }
    ServiceControl services(defaultServiceManager(), systemServiceWaitClock());
    TCommandContext context{services, prompter, []() -> TVRXSettings& { return getSettings(); }, openUrlInBrowser,
                            [](TVRXSettings& settings) { settings.rebuildSyncProfiles(); }};
    return runCommand(command, context);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        TStderrPrompter().error(e.what());
        return kExitFailed;
    }
}
