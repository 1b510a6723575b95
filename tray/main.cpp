// MR4Tray: the tray status program.
#include <unistd.h>

#include <QApplication>
#include <cstdio>

#include "trayProgram.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Singletons (log, identity, icon) live until the process ends.
    auto* program = new mosaro::TTrayProgram();
    const int rc = program->run();
    std::fflush(nullptr);
    ::_exit(rc);
}
