// MR4Tray: the tray status program.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <iostream>

#include "buildVersion.h"
#include "serviceApplicationSwitches.h"
#include "trayProgram.h"

int main(int argc, char** argv) {
    // Before any window or setting: --help, --version and mistyped switches.
    mosaro::TProgramUsage usage{"MR4Tray",
                                "Shows the state of the Mosaro 4 services in the notification area of the desktop.",
                                mosaro::kBuildVersionText,
                                {{"platform", "NAME", "the Qt platform plug-in (Qt's own switch)"},
                                 {"display", "DISPLAY", "the X display (Qt's own switch)"}}};
    if (int rc = mosaro::checkCommandLine({argv, argv + argc}, usage, std::cout, std::cerr); rc >= 0) return rc;
    QApplication app(argc, argv);
    // Singletons (log, identity, icon) live until the process ends.
    auto* program = new mosaro::TTrayProgram();
    const int rc = program->run();
    std::fflush(nullptr);
    ::_exit(rc);
}
