// What a person at the terminal is told when Mosaro4 cannot start, and how
// its command line answers before anything is loaded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// Also written out as text in the setpriv switches of runAsNobody(), so the two have to change
// together.
constexpr uid_t kNobody = 65534;

// Occupies a loopback port for as long as the returned descriptor stays open; the caller closes
// it. Gives -1 when the port cannot be bound or listened on, and then nothing is left open.
int holdPort(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The installation handed to an unprivileged user, who then runs the program.
bool runAsNobody(ServiceInstallation& inst) {
    // The launcher and the ownership of the files stay as they are in this case.
    if (::geteuid() != 0) return true;  // already unprivileged
    if (!fs::exists("/usr/bin/setpriv")) return false;
    // lchown changes a link itself and not what it points to, so nothing outside the folder gets a
    // new owner through a link. The iterator does not yield inst.dir itself, which is why it is
    // handed over separately afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(inst.dir))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    if (::chown(inst.dir.c_str(), kNobody, kNobody) != 0) return false;
    // Clears the supplementary groups too, since root's groups would otherwise stay with the
    // program after the change of user and group.
    inst.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

// Runs one failing start per case in a fresh installation, then looks in stderr for three things:
// the cause in words, the address with its port, and the general line naming the port.
TEST(Mosaro4StartFailures, TheTerminalNamesTheCauseOfABindFailure) {
    struct Case {
        const char* name;
        const char* bindAddress;
        bool takenPort;
        bool privilegedPort;
        const char* cause;
    } cases[] = {
        {"port taken", "127.0.0.1", true, false, "Address and port are already in use."},
        {"privileged port", "127.0.0.1", false, true, "Permission denied (ports below 1024 need root"},
        {"unassignable address", "192.0.2.1", false, false,
         "Cannot assign requested address (the address is not one of this machine's addresses)"},
    };
    for (const auto& c : cases) {
        ServiceInstallation inst;
        if (c.privilegedPort) inst.port = 80;
        inst.writeSettings(std::string("[Server Options]\nBindAddress=") + c.bindAddress + "\n");
        // Called after the settings are written, so that whatever already lies under inst.dir
        // changes hands as well. Without the handover a root test run could bind port 80 and there
        // would be no failure to look at.
        if (c.privilegedPort && !runAsNobody(inst)) {
            std::cout << "skipped " << c.name << ": no setpriv to drop root's privileges\n";
            continue;
        }
        // Taken just before the start and held until the program has ended; closing it earlier
        // would free the port and let the start succeed.
        int blocker = c.takenPort ? holdPort(inst.port) : -1;
        EXPECT_EQ(inst.runToEnd({}), 1) << c.name;
        if (blocker >= 0) ::close(blocker);
        const std::string err = inst.stderrText();
        const std::string where = std::string(c.bindAddress) + ":" + std::to_string(inst.port);
        EXPECT_NE(err.find(c.cause), std::string::npos) << c.name << ":\n" << err;
        EXPECT_NE(err.find(where), std::string::npos) << c.name << ":\n" << err;
        EXPECT_NE(err.find("Unable to start HTTP Server on port " + std::to_string(inst.port)), std::string::npos)
            << c.name;
        // Guards against one fixed text being printed for every bind failure: only the case with
        // the blocker may speak of a port in use.
        if (!c.takenPort) {
            EXPECT_EQ(err.find("already in use"), std::string::npos) << c.name << ":\n" << err;
        }
        EXPECT_EQ(err.find("Support information"), std::string::npos) << "call stacks stay in the log";
    }
}

TEST(Mosaro4StartFailures, WithoutASettingsFileTheTerminalNamesWhereItLooked) {
    // No writeSettings() call follows, and that absence is what makes the start fail.
    ServiceInstallation inst;
    EXPECT_EQ(inst.runToEnd({}), 1);
    const std::string err = inst.stderrText();
    EXPECT_NE(err.find("is missing its configuration files"), std::string::npos) << err;
    // The closing "/)" ties the match to the end of the list, so the settings folder has to be the
    // last place named.
    EXPECT_NE(err.find("or in " + inst.settingsDir.string() + "/)"), std::string::npos) << err;
}

// Exit codes keep the outcomes apart: 0 for a question that was answered, 2 for a refused command
// line, while a failed start gives 1 in the tests above. The rows also show that "-", "--" and "/"
// all introduce a switch and that "-HELP" works in capitals. In the last row "copy" is taken as
// the value of "/name", so the complaint is about "-x".
TEST(Mosaro4CommandLine, AnswersBeforeTheSettingsLoad) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* out;  // in stdout
        const char* err;  // in stderr
    } cases[] = {
        {{"--help"}, 0, "Usage: Mosaro4 [switches]", ""},
        {{"-HELP"}, 0, "/displayname TEXT", ""},
        {{"--version"}, 0, "Mosaro4 4.", ""},
        {{"/bogus"}, 2, "", "unknown switch \"/bogus\""},
        {{"--install"}, 2, "", "Usage: Mosaro4 [switches]"},
        {{"/name", "copy", "-x"}, 2, "", "unknown switch \"-x\""},
    };
    for (const auto& c : cases) {
        ServiceInstallation inst;  // no settings file: a run would fail to start
        EXPECT_EQ(inst.runToEnd(c.args), c.exitCode) << c.args[0];
        EXPECT_NE(inst.stdoutText().find(c.out), std::string::npos) << c.args[0] << ":\n" << inst.stdoutText();
        EXPECT_NE(inst.stderrText().find(c.err), std::string::npos) << c.args[0] << ":\n" << inst.stderrText();
        EXPECT_FALSE(fs::exists(inst.settingsDir / "logs")) << c.args[0] << ": nothing was started";
    }
}

// A file that cannot be opened gives an empty text, so a missing unit shows up as failed
// expectations and not as an exception.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Installs once for an account that is refused and once for one that is accepted. The second row
// needs a "nobody" account on the machine running the tests.
TEST(Mosaro4Install, WritesAUnitOnlyForAnAccountThatExists) {
    struct Case {
        const char* user;
        int exitCode;
        const char* text;  // in the unit, or on stderr for a refusal
    } cases[] = {
        {"no-such-account-x", 1, "The user no-such-account-x does not exist; create it first"},
        {"nobody", 0, "User=nobody\n"},
    };
    for (const auto& c : cases) {
        ServiceInstallation inst;
        inst.writeSettings();
        inst.env["MOSARO_SERVICE_MANAGER"] = "pidfile";
        // Keeps the unit inside the test's own folder, where unitPath looks for it and where it
        // goes away from the machine's real services.
        inst.env["MOSARO_SERVICE_DIR"] = (inst.dir / "services").string();
        inst.env["MOSARO_SERVICE_USER"] = c.user;
        EXPECT_EQ(inst.runToEnd({"/install", "/silent"}), c.exitCode) << c.user << ": " << inst.stderrText();
        const fs::path unitPath = inst.dir / "services" / "mosaro4.service";
        // A refusal must come before anything is written, so the unit file may not exist; the
        // remaining checks read that file and are left out.
        if (c.exitCode != 0) {
            EXPECT_NE(inst.stderrText().find(c.text), std::string::npos) << inst.stderrText();
            EXPECT_FALSE(fs::exists(unitPath));
            continue;
        }
        const std::string unit = fileText(unitPath);
        EXPECT_NE(unit.find(c.text), std::string::npos) << unit;
        EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
        // The content root and the settings folder stay writable; the test's
        // folders lie under /tmp, so /tmp stays shared.
        EXPECT_NE(unit.find("\"-" + inst.root.string() + "\""), std::string::npos) << unit;
        // In a systemd path list the leading "-" lets the unit start even when the folder does not
        // exist.
        EXPECT_NE(unit.find("\"-" + inst.settingsDir.string() + "\""), std::string::npos) << unit;
        EXPECT_EQ(unit.find("PrivateTmp"), std::string::npos) << unit;
        // A service does not inherit the environment of the shell that installed it, so the data
        // folder has to be recorded in the unit. The quotes enclose the whole assignment, which
        // keeps a path with spaces in one piece.
        EXPECT_NE(unit.find("Environment=\"MOSARO_APPDATA=" + (inst.dir / "appdata").string() + "\""),
                  std::string::npos)
            << unit;
    }
}

}  // namespace
}  // namespace mosaro::e2e
