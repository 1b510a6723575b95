/*
 * Copies the sync settings into a plain value the worker thread can use by itself, and turns the
 * command template into arguments for one profile or a line for the log.
 */
#include "syncRunSettings.h"

#include "placeholderText.h"
#include "vrxSettings.h"

namespace mosaro {

TSyncRunSettings TSyncRunSettings::from(const TVRXSettings& settings, const std::string& programFolder) {
    TSyncRunSettings run;
    run.files = settings.getSyncFiles();
    run.filesExt = settings.getSyncFilesExt();
    run.command = settings.getSyncCommand();
    run.quietFlag = settings.getSyncQuietFlag();
    run.debugFlag = settings.getSyncDebugFlag();
    run.configDir = settings.getConfigDir();
    run.programFolder = programFolder;
    return run;
}

// With the template "tool %quiet% %file%", quiet set, the flag "-q -s" and the name "my site", the
// arguments are tool, -q, -s and "my site".
std::vector<std::string> syncToolCommand(const TSyncRunSettings& run, bool quiet, bool debug, const std::string& name) {
    std::string line = fillPlaceholders(
        run.command, {{"%quiet%", quiet ? run.quietFlag : ""}, {"%debug%", debug ? run.debugFlag : ""}});
    std::vector<std::string> argv;
    for (const std::string& arg : splitCommandLine(line)) {
        std::string filled = fillPlaceholders(arg, {{"%folder%", run.configDir}, {"%file%", name}});
        if (!filled.empty()) argv.push_back(std::move(filled));
    }
    // front() needs a non-empty string, which the filter above ensures.
    if (!argv.empty() && argv[0].front() != '/') argv[0] = run.programFolder + argv[0];
    return argv;
}

std::string commandLineText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        if (!text.empty()) text += ' ';
        bool quote = arg.find_first_of(" \t") != std::string::npos;
        text += quote ? "\"" + arg + "\"" : arg;
    }
    return text;
}

}  // namespace mosaro
