/*
 * Tests the three steps that turn a command template into the sync tool's argument list: filling
 * placeholders, splitting at blanks outside quotes, and the combination of both with the run's
 * settings. The order of filling and splitting matters, since profile names and folders may
 * contain blanks.
 */
#include <gtest/gtest.h>

#include "placeholderText.h"
#include "syncRunSettings.h"

namespace mosaro {
namespace {

TEST(FillPlaceholders, OnePassIgnoringCase) {
    // The password's value contains another placeholder on purpose, to show that inserted text
    // stays as it is.
    const std::vector<TPlaceholder> p = {{"%A%", "one"}, {"%TEMP%", "/srv/temp"}, {"%PASSWORD%", "x%TEMP%y"}};
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no placeholders at all", "no placeholders at all"},
        {"%a%-%A%", "one-one"},
        {"dir=%temp%", "dir=/srv/temp"},
        {"pw=%Password%", "pw=x%TEMP%y"},  // a value is never scanned again
        {"100%% %B% %", "100%% %B% %"},
        {"%%A%", "%one"},
    };
    // Unknown names and lone percent signs are copied unchanged. In "%%A%" the first sign starts
    // no placeholder and is kept, then "%A%" matches from the second, which gives "%one".
    for (const auto& c : cases) EXPECT_EQ(fillPlaceholders(c.text, p), c.expected) << c.text;
}

TEST(SplitCommandLine, QuotesGroupBlanks) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"tool a  b", {"tool", "a", "b"}},
        {"tool /DATA:\"/var/lib/Ardentis Mosaro/\" x", {"tool", "/DATA:/var/lib/Ardentis Mosaro/", "x"}},
        {"tool \"\" x", {"tool", "", "x"}},
        {"  ", {}},
    };
    // Quotes may open in the middle of an argument and are removed, a run of blanks separates
    // once, and "" yields an empty argument.
    for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(SyncToolCommand, DefaultTemplateWithFlags) {
    TSyncRunSettings run;
    run.command = "mosaro-ftpsync %file% /REVERERDATA:\"%folder%\" %quiet% %debug%";
    run.quietFlag = "/QUIET";
    run.debugFlag = "/DEBUG /INIT";
    run.configDir = "/var/lib/Ardentis Mosaro/";
    run.programFolder = "/opt/mosaro/";
    const std::string tool = "/opt/mosaro/mosaro-ftpsync";
    const std::string data = "/REVERERDATA:/var/lib/Ardentis Mosaro/";
    // "Site A" stays one argument although %file% is unquoted in the template, whereas "/DEBUG
    // /INIT" becomes two. An unset flag leaves no empty argument. The relative command is looked
    // up in the program folder.
    EXPECT_EQ(syncToolCommand(run, true, false, "Site A"), (std::vector<std::string>{tool, "Site A", data, "/QUIET"}));
    EXPECT_EQ(syncToolCommand(run, false, true, "SiteB"),
              (std::vector<std::string>{tool, "SiteB", data, "/DEBUG", "/INIT"}));
    run.command = "/usr/local/bin/other %FILE%";
    // An absolute command is kept as it is, and a profile that is itself called "%folder%" is not
    // expanded.
    EXPECT_EQ(syncToolCommand(run, true, true, "%folder%"),
              (std::vector<std::string>{"/usr/local/bin/other", "%folder%"}));
    // Only the argument with a blank is quoted in the text form.
    EXPECT_EQ(commandLineText({tool, "Site A", "/QUIET"}), tool + " \"Site A\" /QUIET");
}

}  // namespace
}  // namespace mosaro
