#pragma once
// What one synchronisation run needs from the settings, taken on the main
// thread when the run starts, and the tool's command line for one profile.
#include <string>
#include <vector>

namespace mosaro {

class TVRXSettings;

struct TSyncRunSettings {
    std::vector<std::string> files;  // profile names
    std::string filesExt;
    std::string command;  // the Sync/Command template
    std::string quietFlag;
    std::string debugFlag;
    std::string configDir;      // the settings folder, ending in "/"
    std::string programFolder;  // ending in "/"

    static TSyncRunSettings from(const TVRXSettings& settings, const std::string& programFolder);
    std::string profilePath(const std::string& name) const { return configDir + name + filesExt; }
};

// The tool's argument vector for one profile. The flags are filled in first
// and split like the rest of the template (they may hold several switches);
// the folder and the profile name are filled in inside each argument, so
// blanks in them never split it. Arguments left empty are dropped. A
// relative program name is taken from the program folder.
std::vector<std::string> syncToolCommand(const TSyncRunSettings& run, bool quiet, bool debug, const std::string& name);

// The argument vector as one line for the log: arguments with blanks quoted.
std::string commandLineText(const std::vector<std::string>& argv);

}  // namespace mosaro
