/*
 * Checks the text of systemd unit files: writing it from a definition, refusing bad definitions,
 * reading it back, changing the description and creating the file. Most tests start from one valid
 * definition and alter a few fields. Written text is compared with golden files, parsed again and,
 * where systemd-analyze is installed, checked by systemd itself.
 */
#include "serviceUnit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../utils/tempFolder.h"
#include "serviceErrors.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as it is. A golden file that cannot be opened gives an empty
// string, so the comparison fails rather than the read.
std::string readGolden(const std::string& name) {
    std::ifstream in(std::string(MOSARO_TEST_DIR) + "/golden/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ServiceUnitDefinition mainUnit() {
    ServiceUnitDefinition s;
    s.name = "mosaro4";
    s.displayName = "Mosaro 4";
    s.programPath = "/opt/mosaro4/Mosaro4";
    s.user = "mosaro";
    s.writablePaths = {"/srv/mosaro/root", "/var/lib/Ardentis Mosaro", "/run/mosaro4"};
    return s;
}

TEST(ServiceUnit, MatchesGoldenText) {
    EXPECT_EQ(serviceUnitText(mainUnit()), readGolden("mosaro4.service"));

    ServiceUnitDefinition odd = mainUnit();
    odd.name = "mr4help";
    odd.displayName = "50% \"quoted\" $HOME \\ back";
    // Written as it stands, the line break would start a directive of its own, and the backslash
    // at the end would join the next line to this one. Unlike a display name with a line break,
    // such a description is not refused.
    odd.description = "100% sure\nExecStartPre=/bin/evil\\";
    odd.programPath = "/opt/my dir/$x/Mosaro4";
    odd.user.clear();
    // A path under /tmp or /home keeps that tree shared and open.
    odd.writablePaths = {"/tmp/up 50%", "/home/x/\"q\"", "relative/ignored"};
    odd.environment = {{"MOSARO_APPDATA", "/var/lib/my data"}};
    EXPECT_EQ(serviceUnitText(odd), readGolden("escaped.service"));
}

TEST(ServiceUnit, RefusesNamesThatCannotGoIntoAUnitFile) {
    struct Case {
        std::string name, display, path;
    } cases[] = {
        {"", "Mosaro 4", "/opt/m"},
        {"../etc/x", "Mosaro 4", "/opt/m"},
        {"a/b", "Mosaro 4", "/opt/m"},
        {"mosaro 4", "Mosaro 4", "/opt/m"},
        {"mosaro\n4", "Mosaro 4", "/opt/m"},
        {".hidden", "Mosaro 4", "/opt/m"},
        {"-x", "Mosaro 4", "/opt/m"},
        {std::string(101, 'a'), "Mosaro 4", "/opt/m"},
        {"mosaro4", "", "/opt/m"},
        {"mosaro4", "Mosaro\nExecStartPre=/bin/sh", "/opt/m"},
        {"mosaro4", "ends with \\", "/opt/m"},
        {"mosaro4", "Mosaro 4", "relative/path"},
        {"mosaro4", "Mosaro 4", "/opt/with\nnewline"},
    };
    for (const Case& c : cases) {
        // Each row spoils one field of a definition that is otherwise accepted, so the refusal can
        // only come from that field. Names may have 100 characters; the row with 101 is refused.
        ServiceUnitDefinition s = mainUnit();
        s.name = c.name;
        s.displayName = c.display;
        s.programPath = c.path;
        try {
            serviceUnitText(s);
            ADD_FAILURE() << "accepted name \"" << c.name << "\" display \"" << c.display << "\"";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.code(), serviceError::invalidName);
        }
    }
    EXPECT_TRUE(isValidServiceName("mr4help@two.x-y_z"));
    EXPECT_TRUE(isValidServiceName(std::string(100, 'a')));
}

TEST(ServiceUnit, ParsesBackWhatItWrites) {
    ServiceUnitDefinition s = mainUnit();
    s.displayName = "50% \"quoted\" $HOME \\ back 'single'";
    // In a unit file "%n" stands for the unit's name, so the writer has to escape the percent sign
    // and the parser has to undo that for the path to come back unchanged.
    s.programPath = "/opt/my dir/%n/Mosaro4";
    ServiceUnit u = parseServiceUnit(serviceUnitText(s));
    std::vector<std::string> expected = {s.programPath, "/name", "mosaro4", "/displayname", s.displayName};
    EXPECT_EQ(u.execStart, expected);
    EXPECT_EQ(u.user, "mosaro");
    // The definition sets only a user; the group follows from it.
    EXPECT_EQ(u.group, "mosaro");
    EXPECT_EQ(u.nice, 19);
    // The definition has no environment, so this one entry is added by the writer.
    ASSERT_EQ(u.environment.size(), 1u);
    EXPECT_EQ(u.environment[0].first, "MOSARO_SERVICE_MODE");
    EXPECT_EQ(u.description, s.displayName);

    // The first text has no command to run, the second a quote that is never closed; both are
    // errors rather than a partly filled result.
    EXPECT_THROW(parseServiceUnit("[Unit]\nDescription=x\n"), IOException);
    EXPECT_THROW(parseServiceUnit("[Service]\nExecStart=\"/bin/x\n"), IOException);
}

TEST(ServiceUnit, ReplacesTheDescriptionLine) {
    std::string text = serviceUnitText(mainUnit());
    std::string changed = withUnitDescription(text, "Mosaro 4 service. 100% new");
    EXPECT_EQ(parseServiceUnit(changed).description, "Mosaro 4 service. 100% new");
    // The percent sign is doubled in the file and single again after parsing.
    EXPECT_NE(changed.find("Description=Mosaro 4 service. 100%% new\n"), std::string::npos);
    EXPECT_EQ(changed.find("Description=Mosaro 4\n"), std::string::npos);
    // A text without any description line gets one added.
    EXPECT_EQ(parseServiceUnit(withUnitDescription("[Service]\nExecStart=/bin/true\n", "d")).description, "d");
}

// The manager's own checker accepts the generated text, with the escaping
// exercised by a program path full of characters it would otherwise expand.
TEST(ServiceUnit, PassesSystemdAnalyzeVerify) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze";
    fs::path dir = fs::temp_directory_path() / ("unit-verify-" + std::to_string(getpid()));
    fs::path odd = dir / "odd 100% $HOME dir";
    fs::create_directories(odd);
    fs::path prog = odd / "Mosaro4";
    // The verifier also complains about a program that is missing or cannot be executed, so the
    // odd path must lead to a real one.
    fs::copy_file("/bin/true", prog);
    ServiceUnitDefinition s = mainUnit();
    s.programPath = prog.string();
    s.displayName = "Mosaro \"4\" 50% $USER";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the command reads it.
    std::ofstream(dir / "mosaro4.service") << serviceUnitText(s);
    std::string cmd = "systemd-analyze verify '" + (dir / "mosaro4.service").string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    EXPECT_EQ(rc, 0) << out;
    fs::remove_all(dir);
}

TEST(ServiceUnit, NewUnitFileRefusesAnExistingNameAndLeavesNoTemporaryFile) {
    testing::TempFolder dir;
    const std::string path = dir.file("a.service");
    EXPECT_EQ(createNewUnitFile(path, path + ".new", "first\n"), 0);
    // A name already taken is reported by return value, and the first content stays. Other
    // failures, such as a temporary file in a folder that does not exist, throw.
    EXPECT_EQ(createNewUnitFile(path, path + ".new", "second\n"), EEXIST);
    EXPECT_EQ(dir.read("a.service"), "first\n");
    EXPECT_FALSE(fs::exists(path + ".new"));
    EXPECT_THROW(createNewUnitFile(dir.file("b.service"), dir.file("no-such-folder/b.new"), "x"), IOException);
    EXPECT_FALSE(fs::exists(dir.file("b.service")));
}

}  // namespace
}  // namespace mosaro
