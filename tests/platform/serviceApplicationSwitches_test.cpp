/*
 * Checks how a command line is screened before the program runs, and what the usage text offers. A
 * table pairs argument lists with the code checkCommandLine returns and with a fragment that must
 * turn up on the output or the error stream. Both tests describe the program through one helper,
 * so the install switches and one extra switch are known in each.
 */
#include "serviceApplicationSwitches.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mosaro {
namespace {

TProgramUsage usage() {
    TProgramUsage u{"Prog", "Does things.", "4.0.0.1", serviceInstallSwitches()};
    // A switch that takes a value, so the table can try it with another switch where the value
    // belongs.
    u.switches.push_back({"port", "N", "the port"});
    return u;
}

TEST(ProgramSwitches, UnknownSwitchesStopWithTheUsageTextAndBareWordsPass) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* out;
        const char* err;
    } cases[] = {
        {{"Prog"}, -1, "", ""},
        {{"Prog", "bare", "words"}, -1, "", ""},
        {{"Prog", "/INSTALL", "/Silent", "-name", "x", "/displayname", "A B"}, -1, "", ""},
        {{"Prog", "/name", "-x"}, -1, "", ""},                              // a value that starts with "-" is the value
        {{"Prog", "/port", "/bogus"}, 2, "", "unknown switch \"/bogus\""},  // a value never starts with "/"
        {{"Prog", "--install"}, 2, "", "Usage: Prog [switches]"},
        {{"Prog", "-"}, -1, "", ""},
        {{"Prog", "/?"}, 0, "/port N", ""},
        {{"Prog", "--HELP", "/bogus"}, 0, "Does things.", ""},
        {{"Prog", "-version"}, 0, "Prog 4.0.0.1\n", ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(checkCommandLine(c.args, usage(), out, err), c.exitCode) << c.args.back();
        EXPECT_NE(out.str().find(c.out), std::string::npos) << c.args.back() << ": " << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << c.args.back() << ": " << err.str();
        // An empty expected fragment is found in whatever was printed, so the searches above prove
        // nothing for these rows. A command line that lets the program go on must leave both
        // streams empty.
        if (c.exitCode == -1) {
            EXPECT_EQ(out.str() + err.str(), "") << c.args.back();
        }
    }
}

TEST(ProgramSwitches, TheUsageTextFitsOneScreen) {
    const std::string text = usageText(usage());
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_LE(lines, 24);
    for (const char* s :
         {"/install", "/uninstall", "/silent", "/name NAME", "/displayname TEXT", "--help", "--version"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace mosaro
