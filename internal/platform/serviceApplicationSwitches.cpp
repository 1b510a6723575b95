/*
 * Reads arguments as switches and checks them against the table a program supplies.
 * checkCommandLine goes through the arguments once from left to right, and the first help, version
 * or unknown switch decides the exit code. The usage text is built from the same table that the
 * check searches, so a switch added there is both listed and accepted.
 */
#include "serviceApplicationSwitches.h"

#include <algorithm>
#include <ostream>

namespace mosaro {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The switch word of an argument, or "" for a bare word. Only --help and
// --version take two dashes; "--install" is no install switch, as the
// service manager's rule has it.
std::string switchWord(const std::string& arg) {
    // A lone "-" or "/" is too short to be a switch and counts as a bare word, while a path such
    // as "/tmp/x" counts as a switch.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return {};
    std::string word = lowerAscii(arg.substr(1));
    // Only the first dash is gone here: "--help" has become "-help" and loses the second one,
    // while "--install" stays "-install" and matches no entry of serviceInstallSwitches().
    if (arg.rfind("--", 0) == 0 && (word == "-help" || word == "-version")) return word.substr(1);
    return word;
}

// Expects word in lower case, as switchWord returns it. The result points into usage.switches.
const TProgramSwitch* findSwitch(const TProgramUsage& usage, const std::string& word) {
    for (const TProgramSwitch& s : usage.switches)
        if (lowerAscii(s.name) == word) return &s;
    return nullptr;
}

bool isHelp(const std::string& word) { return word == "help" || word == "h" || word == "?"; }

}  // namespace

std::vector<TProgramSwitch> serviceInstallSwitches() {
    return {
        {"install", "", "install the service (with /name, /displayname, /silent)"},
        {"uninstall", "", "remove the installed service"},
        {"silent", "", "with /install or /uninstall: no success line"},
        {"name", "NAME", "the service name (also for a run in the foreground)"},
        {"displayname", "TEXT", "the service's display name"},
    };
}

std::string usageText(const TProgramUsage& usage) {
    std::string t = "Usage: " + usage.program + " [switches]\n" + usage.description + "\n\nSwitches:\n";
    auto line = [&t](const std::string& left, const std::string& help) {
        t += "  " + left;
        // Help texts line up in column 24: "/install" has 8 characters and gets 14 spaces. A left
        // part of 22 or more still gets one space.
        t += std::string(left.size() < 22 ? 22 - left.size() : 1, ' ');
        t += help + "\n";
    };
    for (const TProgramSwitch& s : usage.switches)
        line("/" + s.name + (s.valueName.empty() ? "" : " " + s.valueName), s.help);
    line("--help", "this text");
    line("--version", "the program's version");
    t += "A switch starts with \"/\" or \"-\" and ignores case.\n";
    return t;
}

int checkCommandLine(const std::vector<std::string>& args, const TProgramUsage& usage, std::ostream& out,
                     std::ostream& err) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string word = switchWord(args[i]);
        if (word.empty()) continue;
        if (isHelp(word)) {
            out << usageText(usage);
            return 0;
        }
        if (word == "version") {
            out << usage.program << " " << usage.version << "\n";
            return 0;
        }
        const TProgramSwitch* known = findSwitch(usage, word);
        if (!known) {
            err << usage.program << ": unknown switch \"" << args[i] << "\"\n\n" << usageText(usage);
            return 2;
        }
        // Steps over the value so that it is not checked as a switch itself: after "/name" the
        // argument "-x" is taken as the name, but "/silent" is checked in its turn. A missing
        // value is no error here.
        if (!known->valueName.empty() && i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '/') ++i;
    }
    return -1;
}

}  // namespace mosaro
