// Build step of the Debian package: prints the unit of an installed service
// for the package's first settings file, with the same writer and the same
// folder rule as "/install", so both give one text.
// Usage: mosaro_unit_text <settings folder> <installed settings file> <program> <name> <display name> <user>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "serviceUnit.h"
#include "settingsLog.h"
#include "vrxSettings.h"

namespace {

// The first settings file holds no password: a throw-away key keeps the
// build quiet about the machine's missing key file.
void useThrowAwayKey(const std::string& folder) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string key;
    for (int i = 0; i < 22; ++i) key += kLetters[random() % (sizeof kLetters - 1)];
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/unit-text.key";
    std::ofstream(path) << key << "\n";
    ::chmod(path.c_str(), 0600);
    ::setenv("MOSARO_SETTINGS_KEY_FILE", path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mosaro;
    if (argc != 7) {
        std::cerr << "usage: mosaro_unit_text <settings folder> <installed settings file> <program> <name> "
                     "<display name> <user>\n";
        return 2;
    }
    try {
        const std::string scratch = (std::filesystem::temp_directory_path() / "mosaro-unit-text").string();
        useThrowAwayKey(scratch);
        TVRXSettings settings(TSettingsLocations{argv[1], scratch});
        settings.setFilePath(argv[2]);  // where the package puts it
        ServiceUnitDefinition unit;
        unit.name = argv[4];
        unit.displayName = argv[5];
        unit.programPath = argv[3];
        unit.user = argv[6];
        unit.group = argv[6];
        unit.writablePaths = serviceWritablePaths(settings);
        std::cout << serviceUnitText(unit);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mosaro_unit_text: " << e.what() << "\n";
        return 1;
    }
}
