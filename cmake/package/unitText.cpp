// Build step of the Debian package: prints the unit of an installed service
// for the package's first settings file, with the same writer and the same
// folder rule as "/install", so both give one text.
// Usage: mosaro_unit_text <settings folder> <installed settings file> <program> <name> <display name> <user>
#include <filesystem>
#include <iostream>

#include "serviceUnit.h"
#include "settingsLog.h"
#include "vrxSettings.h"

int main(int argc, char** argv) {
    using namespace mosaro;
    if (argc != 7) {
        std::cerr << "usage: mosaro_unit_text <settings folder> <installed settings file> <program> <name> "
                     "<display name> <user>\n";
        return 2;
    }
    try {
        const std::string scratch = (std::filesystem::temp_directory_path() / "mosaro-unit-text").string();
        TVRXSettings settings(TSettingsLocations{argv[1], scratch});
        settings.setFilePath(argv[2]);  // where the package puts it
        ServiceUnitSpec spec;
        spec.name = argv[4];
        spec.displayName = argv[5];
        spec.programPath = argv[3];
        spec.user = argv[6];
        spec.group = argv[6];
        spec.writablePaths = serviceWritablePaths(settings);
        std::cout << serviceUnitText(spec);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mosaro_unit_text: " << e.what() << "\n";
        return 1;
    }
}
