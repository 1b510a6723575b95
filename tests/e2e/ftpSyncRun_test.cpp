// An FTP synchronisation run of the helper with the real tool and lftp
// against a loopback FTP server: the remote package lands in the content
// folder, media before the package file, and the running service lists it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "serviceRunner.h"
#include "vrxSettings.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, which lets the polling below start before curl has
// written its output.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tries up to 600 times with 50 ms between, so at least 30 s pass before it gives up; a condition
// that already holds returns without a sleep.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The order of the setup counts: the FTP server must report its port before the settings can name
// it, and the profile must exist before the helper starts to synchronise.
TEST(FtpSyncRun, RemotePackageReachesTheRunningService) {
    if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ServiceInstallation inst;
    const fs::path remote = inst.dir / "remote";
    fs::create_directories(remote / "Inbox" / "Synced.files");
    const std::string media(300000, 'm');
    std::ofstream(remote / "Inbox" / "Synced.files" / "media.mp4", std::ios::binary) << media;
    std::ofstream(remote / "Inbox" / "Synced.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"synced1\" length=\"10\"><title>Synced "
           "talk</title><lastmodified timestamp=\"1356000000000\"/></video>";
    // The space, quote and percent signs must survive every quoting step between the settings and
    // the FTP login.
    const std::string password = "pa ss\"%TEMP%";
    pid_t ftp = inst.launchProgram("/usr/bin/python3",
                                   {std::string(MOSARO_TEST_DIR) + "/ftpServer.py", remote.string(), "feed", password});
    std::string port;
    // The server prints its port as a line. Waiting for the newline keeps a half-written number
    // from being used.
    ASSERT_TRUE(waitFor([&] {
        port = inst.stdoutText();
        return port.find('\n') != std::string::npos;
    })) << inst.stderrText();
    port.erase(port.find('\n'));

    inst.writeSettings("[Tray]\nServerPort=" + std::to_string(freePort()) +
                       "\n[JQcontrol]\nEnable=false\n[Client Options]\nPollTimeSeconds=1\n[Sync]\nFiles=FtpSyncSite\n"
                       "[Filestore]\nAddress=127.0.0.1:" +
                       port + "\nUsername=feed\n[Log]\nLogLevel=FINEST\n");
    // The settings code below runs in this process, so it needs the environment that launched
    // programs get from inst.env.
    for (const auto& [k, v] : inst.env) ::setenv(k.c_str(), v.c_str(), 1);
    {
        // The profile copy as the configuration utility makes it, from the installed template.
        TSettingsLocations places{std::string(MOSARO_BIN_DIR) + "/", (inst.dir / "appdata").string() + "/"};
        TVRXSettings settings(places);
        // The password is set before the profiles are rebuilt, so that the rebuild can take it
        // into account.
        settings.setFilestorePassword(password);
        settings.rebuildSyncProfiles();
    }
    ASSERT_TRUE(fs::exists(inst.settingsDir / "FtpSyncSite.ini"));

    pid_t service = inst.launch({});
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
    pid_t helper = inst.launchProgram(std::string(MOSARO_BIN_DIR) + "/MR4Help", {});

    // The remote Inbox is expected below "TV Recordings", not directly in the content folder.
    const fs::path arrived = inst.root / "content" / "TV Recordings" / "Inbox";
    EXPECT_TRUE(inst.waitForLog("Read xml: TV Recordings\\Inbox\\Synced.xml", std::chrono::seconds(60)))
        << inst.helperLogText() << inst.stderrText();
    EXPECT_EQ(readText(arrived / "Synced.files" / "media.mp4"), media);
    const std::string toc = "curl -s -m 5 'http://127.0.0.1:" + std::to_string(inst.port) +
                            "/toc4.json?f=TV%20Recordings/Inbox' > '" + (inst.dir / "toc.json").string() + "'";
    // The log line about the read can come before the listing shows the package, so the request is
    // repeated until the pid appears in the answer.
    EXPECT_TRUE(waitFor([&] {
        return std::system(toc.c_str()) == 0 && readText(inst.dir / "toc.json").find("synced1") != std::string::npos;
    })) << readText(inst.dir / "toc.json");
    const std::string transfers = inst.stderrText();
    // The server's RETR lines appear in the collected stderr, so their positions there give the
    // order of the transfers.
    const size_t mediaAt = transfers.find("RETR " + (remote / "Inbox" / "Synced.files" / "media.mp4").string());
    const size_t xmlAt = transfers.find("RETR " + (remote / "Inbox" / "Synced.xml").string());
    ASSERT_NE(mediaAt, std::string::npos) << transfers;
    ASSERT_NE(xmlAt, std::string::npos) << transfers;
    // A package is read as soon as its xml is seen, so its media has to be in place by then.
    EXPECT_LT(mediaAt, xmlAt);
    // No partial-transfer name may be left behind anywhere in the content tree.
    for (const auto& entry : fs::recursive_directory_iterator(inst.root / "content"))
        EXPECT_EQ(entry.path().string().find("ftpsync-part"), std::string::npos) << entry.path();
    // The package can show before the sync thread has logged its end.
    EXPECT_TRUE(waitFor([&] {
        return inst.helperLogText().find("FINEST:  FTP Sync thread finished") != std::string::npos;
    })) << inst.helperLogText();

    // All three get the signal before the first wait. The exit code of the FTP script is not
    // compared, as a script ended by a signal need not return 0.
    for (pid_t p : {helper, service, ftp}) ::kill(p, SIGTERM);
    EXPECT_EQ(inst.waitForExit(helper), 0);
    EXPECT_EQ(inst.waitForExit(service), 0);
    inst.waitForExit(ftp);
}

}  // namespace
}  // namespace mosaro::e2e
