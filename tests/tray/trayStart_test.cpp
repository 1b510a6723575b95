// MR4Tray started without usable settings: it says why and ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Runs the real program in a folder tree of its own for each case, and checks both the exit code
// and the text on its error output.
TEST(TrayStart, UnusableSettingsEndTheProgramWithTheReason) {
    struct Case {
        const char* name;
        const char* settings;  // nullptr: no settings file
        const char* message;
    } cases[] = {
        {"no settings file", nullptr, "This program is not installed correctly"},
        {"a mandatory key missing", "[General]\nAppTitle=T\n",
         "Configuration file missing! Please re-run the installer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() / ("tray-start-" + std::to_string(::getpid()));
        fs::create_directories(dir / "appdata" / "Ardentis Mosaro");
        fs::create_directories(dir / "runtime");
        // A runtime directory is expected to be open to its owner alone, so the mode is set
        // outright and does not depend on the umask.
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        if (c.settings) std::ofstream(dir / "appdata" / "Ardentis Mosaro" / "Mosaro4.ini") << c.settings;
        // The offscreen platform needs no display. Should the program keep running, timeout ends
        // it after 30 seconds with its own code 124, which fails the check for 1.
        const std::string command = "env -u DISPLAY QT_QPA_PLATFORM=offscreen MOSARO_APPDATA='" +
                                    (dir / "appdata").string() + "' XDG_RUNTIME_DIR='" + (dir / "runtime").string() +
                                    "' timeout 30 '" + MOSARO_BIN_DIR + "/MR4Tray' 2>'" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        std::stringstream err;
        err << std::ifstream(dir / "err").rdbuf();
        // std::system returns a wait status, and WEXITSTATUS has a meaning only after a normal
        // exit.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        fs::remove_all(dir);
    }
}

}  // namespace
