#pragma once
// The command line of the suite's programs: which switches a program takes,
// its one-screen usage text, and the check every program runs before it
// loads its settings. A switch is an argument that starts with "-" or "/"
// (one or two "-"), compared without regard to case; bare words are left
// to the program.
#include <iosfwd>
#include <string>
#include <vector>

namespace mosaro {

struct TProgramSwitch {
    std::string name;       // without its "/" or "-"
    std::string valueName;  // empty: the switch takes no value
    std::string help;
};

struct TProgramUsage {
    std::string program;      // the file name, as the usage line shows it
    std::string description;  // one line on what a plain run does
    std::string version;
    std::vector<TProgramSwitch> switches;
};

// /install, /uninstall, /silent, /name, /displayname: what every service program takes.
std::vector<TProgramSwitch> serviceInstallSwitches();

// "Usage: <program> [switches]", the description, one line per switch, and
// the --help and --version lines.
std::string usageText(const TProgramUsage& usage);

// -1 to go on; otherwise the exit code after the text is written: 0 after
// --help (out) or --version (out), 2 after an unknown switch (err, naming
// it, then the usage text). A value switch takes the next argument when
// that does not start with "/".
int checkCommandLine(const std::vector<std::string>& args, const TProgramUsage& usage, std::ostream& out,
                     std::ostream& err);

}  // namespace mosaro
