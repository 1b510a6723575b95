/*
 * Gives a settings test its own folder tree and the paths that TVRXSettings is constructed with,
 * plus helpers to write and read files in it.
 */
#pragma once
// A program folder and a data folder of their own, a key file, and the
// settings layer's log lines, for the settings model tests.
#include <filesystem>
#include <string>

#include "../utils/settingsTestSupport.h"
#include "vrxSettings.h"

namespace mosaro::testing {

class SettingsPlaces {
public:
    SettingsPlaces() {
        // Only the program folder is made here; the data folder appears when write creates a file
        // in it. Both paths end in a slash because file names are appended directly.
        std::filesystem::create_directory(root_.file("bin"));
        locations_.programFolder = root_.file("bin") + "/";
        locations_.commonAppData = root_.file("lib") + "/";
    }
    const TSettingsLocations& locations() const { return locations_; }
    std::string programFile(const std::string& name) const { return locations_.programFolder + name; }
    std::string dataDir() const { return locations_.commonAppData + "Ardentis Mosaro/"; }
    std::string dataFile(const std::string& name) const { return dataDir() + name; }
    static std::string write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A missing file reads as an empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    TempFolder root_;
    TSettingsLocations locations_;
};

inline constexpr const char* kMinimalSettings = "[Paths]\nVRXRoot=/srv/mosaro\n";

}  // namespace mosaro::testing
