/*
 * Checks how program arguments become a command and what runCommand then does with it. Arguments
 * pass through parse into a TParsedCommand, which is checked directly or handed to runCommand with
 * a TCommandContext built from test doubles and callbacks. The service cases seed
 * FakeServiceManager with states and compare the controls it recorded. The last test uses a real
 * settings file to show where the port and folder come from. Exit code 0 means success, 1 a failed
 * command and 2 an unknown one.
 */
#include "commandLine.h"

#include <gtest/gtest.h>

#include "../settings/settingsFixture.h"
#include "configTestSupport.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

using testing::FakeServiceManager;
using testing::InstantWaitClock;
using testing::ScriptedPrompter;

TParsedCommand parse(const std::vector<const char*>& args) {
    // Slot 0 is the program name, so an empty args list still gives a count of 1, which is the
    // case that must open the window.
    std::vector<const char*> argv = {"MR4Cfg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parseCommandLine(int(argv.size()), argv.data());
}

// Only the first argument counts, so "stop start" is a stop. Command words must match in exact
// case, while the URL prefix matches in any case but needs its colon. An empty argument is unknown
// and is not treated as if no argument had been given.
TEST(CommandLineTest, ParsesOnlyTheExactCommandsAndAnyCaseUrlPrefix) {
    struct Case {
        std::vector<const char*> args;
        TCfgCommand command;
        std::string rest;
    } cases[] = {
        {{}, TCfgCommand::Window, ""},
        {{"start"}, TCfgCommand::Start, ""},
        {{"stop", "start"}, TCfgCommand::Stop, ""},
        {{"rebuild"}, TCfgCommand::Rebuild, ""},
        {{"Start"}, TCfgCommand::Unknown, ""},
        {{"STOP"}, TCfgCommand::Unknown, ""},
        {{"Rebuild"}, TCfgCommand::Unknown, ""},
        {{"url:status.html"}, TCfgCommand::Url, "status.html"},
        {{"URL:/x"}, TCfgCommand::Url, "/x"},
        {{"URL:"}, TCfgCommand::Url, ""},
        {{"URL"}, TCfgCommand::Unknown, ""},
        {{""}, TCfgCommand::Unknown, ""},
    };
    for (const Case& c : cases) {
        TParsedCommand p = parse(c.args);
        // The guard matters for the first case, whose empty vector has no element 0 to print.
        EXPECT_EQ(p.command, c.command) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(p.rest, c.rest);
    }
    EXPECT_EQ(localServerUrl(2510, "status.html"), "http://localhost:2510/status.html");
    // The rest is appended after the slash unchanged, so a leading slash in it shows up doubled.
    EXPECT_EQ(localServerUrl(2510, "/x"), "http://localhost:2510//x");
    EXPECT_EQ(localServerUrl(8080, ""), "http://localhost:8080/");
}

// One row of the table: the states before the command, then the exact controls and exit code
// expected from it.
struct ServiceCase {
    const char* name;
    const char* command;
    ServiceState main;
    ServiceState helper;
    bool mainStartFails;
    std::vector<std::string> calls;
    int exitCode;
};

class ServiceCommandTest : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(ServiceCommandTest, SendsOnlyTheControlsNeeded) {
    const ServiceCase& c = GetParam();
    FakeServiceManager manager;
    manager.states = {{"mosaro4", c.main}, {"mr4help", c.helper}};
    // The start is refused even though the service is stopped, so the failure comes from the
    // control itself and not from the state.
    if (c.mainStartFails) manager.failStart["mosaro4"] = 5;
    InstantWaitClock clock;
    ServiceControl services(manager, clock);
    ScriptedPrompter prompter;
    // The settings source throws, so start, stop and an unknown command must get by without
    // reading the settings.
    TCommandContext context{services, prompter, []() -> TVRXSettings& { throw Exception("no settings here"); }, nullptr,
                            nullptr};
    EXPECT_EQ(runCommand(parse({c.command}), context), c.exitCode);
    // The full list is compared in order, so a needless control or a helper handled before the
    // main service fails. In StartMainFails the list ends at the main service: its failure keeps
    // the helper from being tried.
    EXPECT_EQ(manager.calls, c.calls);
    // Both sides are booleans: success must show nothing, and a failure must show something.
    EXPECT_EQ(prompter.shown.empty(), c.exitCode == 0);
}

using S = ServiceState;
// The lambda turns the name field into the test's name, so each name must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceCommandTest,
    ::testing::Values(
        ServiceCase{"StartBothStopped", "start", S::stopped, S::stopped, false, {"start mosaro4", "start mr4help"}, 0},
        ServiceCase{"StartMainRunning", "start", S::running, S::stopped, false, {"start mr4help"}, 0},
        ServiceCase{"StartBothRunning", "start", S::running, S::running, false, {}, 0},
        ServiceCase{"StartMainFails", "start", S::stopped, S::stopped, true, {"start mosaro4"}, 1},
        ServiceCase{"StopBothRunning", "stop", S::running, S::running, false, {"stop mosaro4", "stop mr4help"}, 0},
        ServiceCase{"StopMainStopped", "stop", S::stopped, S::running, false, {"stop mr4help"}, 0},
        ServiceCase{"StopBothStopped", "stop", S::stopped, S::stopped, false, {}, 0},
        ServiceCase{"UnknownCommand", "Stop", S::running, S::running, false, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineTest, FailureMessagesNameTheService) {
    FakeServiceManager manager;
    // Only the helper is known, so the first look at mosaro4 throws doesNotExist and the message
    // must carry that name.
    manager.states = {{"mr4help", S::stopped}};
    InstantWaitClock clock;
    ServiceControl services(manager, clock);
    ScriptedPrompter prompter;
    TCommandContext context{services, prompter, nullptr, nullptr, nullptr};
    EXPECT_EQ(runCommand(parse({"stop"}), context), 1);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0], "error: mosaro4: The specified service does not exist as an installed service.");
}

}  // namespace
}  // namespace mosaro

namespace mosaro {
namespace {

TEST(CommandLineTest, RebuildAndUrlUseTheSettings) {
    testing::TestKeyFile key;
    testing::SettingsPlaces places;
    places.write(places.dataFile("Mosaro4.ini"),
                 "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n[Server Options]\r\nPort=8123\r\n");
    TVRXSettings settings(places.locations());
    FakeServiceManager manager;
    InstantWaitClock clock;
    ServiceControl services(manager, clock);
    ScriptedPrompter prompter;
    std::vector<std::string> done;
    // The callbacks append to one list, so their relative order is checked too. The rebuild entry
    // includes the folder, which shows that the settings object from the context was passed on.
    TCommandContext context{services, prompter, [&]() -> TVRXSettings& { return settings; },
                            [&](const std::string& url) { done.push_back("open " + url); },
                            [&](TVRXSettings& s) { done.push_back("rebuild " + s.getConfigDir()); }};
    EXPECT_EQ(runCommand(parse({"rebuild"}), context), 0);
    EXPECT_EQ(runCommand(parse({"uRl:/x"}), context), 0);
    // Port 8123 comes from the file written above, and "/x" keeps its slash, giving "//x".
    EXPECT_EQ(done, (std::vector<std::string>{"rebuild " + places.dataDir(), "open http://localhost:8123//x"}));
    // Replaced only after both commands have succeeded. The exception must be caught inside
    // runCommand and become exit code 1.
    context.rebuildSyncProfiles = [](TVRXSettings&) { throw IOException("Cannot create /x/a.ini"); };
    EXPECT_EQ(runCommand(parse({"rebuild"}), context), 1);
    // A single entry also proves that the two earlier commands showed nothing.
    EXPECT_EQ(prompter.shown, (std::vector<std::string>{"error: Cannot create /x/a.ini"}));
    EXPECT_TRUE(manager.calls.empty());
}

}  // namespace
}  // namespace mosaro
