// Mosaro4: the media library service.
#include <cstdio>

#include "exceptions.h"
#include "mosaro4Service.h"
#include "newContentPopup.h"
#include "serviceApplication.h"
#include "vrxSettings.h"

int main(int argc, char** argv) {
    using namespace mosaro;
    TServiceApplication app(argc, argv);
    // Before anything is loaded or started: --help, --version and mistyped switches.
    if (int rc = app.handleCommandLine("Runs the media library service: in the foreground from a terminal (Ctrl-C "
                                       "stops it), under\nthe service manager when its unit starts it.");
        rc >= 0) {
        std::fflush(nullptr);
        return rc;
    }
    // The module, its identity and its log live until the process ends.
    auto* service = new Tmosaro4(app);
    // The popup's creation loads the settings before the command line is
    // looked at; a file that fails to load is retried and reported by the
    // start stages. It lives, windowless, as long as the process.
    try {
        new TnewContentPopup();
    } catch (const IniException&) {
    }
    app.addModule(*service);
    app.runAndExit();
}
