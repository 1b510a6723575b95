// MR4Help: the helper service.
#include <cstdio>

#include "appTitle.h"
#include "exceptions.h"
#include "serviceApplication.h"
#include "vrxHelp.h"
#include "vrxSettings.h"

int main(int argc, char** argv) {
    using namespace mosaro;
    TServiceApplication app(argc, argv);
    setApplicationTitle("Mosaro 4 Helper");
    // Before anything is loaded or started: --help, --version and mistyped switches.
    if (int rc = app.handleCommandLine("Runs the helper service: in "
                                       "the foreground from a terminal (Ctrl-C stops it), under\nthe service manager "
                                       "when its unit starts it.");
        rc >= 0) {
        std::fflush(nullptr);
        return rc;
    }
    // The module, its identity and its log live until the process ends.
    auto* service = new TVRXHelp(app);
    try {
        getSettings().getAppTitle();
    } catch (const IniException&) {
    }
    app.addModule(*service);
    app.runAndExit();
}
