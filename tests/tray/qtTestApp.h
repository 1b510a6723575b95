#pragma once
// One QApplication per test process, headless unless a display is asked for.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace mosaro::test {

inline QApplication& qtTestApp() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "tray_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// build/screenshots/<name>.png, for people to look at.
inline std::string screenshotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(MOSARO_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

}  // namespace mosaro::test
