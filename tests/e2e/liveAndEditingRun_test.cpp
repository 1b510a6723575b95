// Live slides and the editing interface of a running Mosaro4: the default
// live link is polled from the start, also for an empty library, its slides
// come through the proxy resized, the editing pages answer a Windows login,
// and a stop ends the pollers with the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "../framework/childProcess.h"
#include "../utils/commandOutput.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;
using testing::commandOutput;

bool haveTools() { return std::system("curl --version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

TEST(LiveAndEditingRun, PollersProxyAndEditingPagesOfTheRunningService) {
    if (!haveTools()) GTEST_SKIP() << "curl and ffmpeg are needed";
    ServiceInstallation inst;
    const fs::path origin = inst.dir / "origin";
    fs::create_directories(origin);
    std::ofstream(origin / "livestatus.xml") << "<live><slide>s1.jpg</slide></live>";
    commandOutput("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=640x360 -frames:v 1 -y '" +
                  (origin / "s1.jpg").string() + "' 2>&1");
    ASSERT_TRUE(fs::exists(origin / "s1.jpg"));
    test::ChildProcess encoder(
        {"python3", std::string(MOSARO_SOURCE_DIR) + "/tests/service/liveOrigin.py", origin.string()});
    // The origin reports its port on its first output line, so the settings that name the live
    // link can be written only after this read.
    const std::string live = "http://127.0.0.1:" + encoder.readLine();

    std::ofstream(inst.dir / "users") << "TESTHOST:alice:Secret-1\n";
    inst.env["NTLM_USER_FILE"] = (inst.dir / "users").string();
    inst.env["NETBIOS_COMPUTER_NAME"] = "TESTHOST";
    inst.env["NETBIOS_DOMAIN_NAME"] = "TESTHOST";
    fs::create_directories(inst.root / "content" / "Inbox");
    std::ofstream(inst.root / "content" / "Inbox" / "Talk.xml") << "<video pid='1' length='1'/>";
    inst.writeSettings("[LiveSlideProxy]\nDefaultLiveLinkUrl=" + live + "\n[Log]\nLogLevel=FINE\n");
    const pid_t pid = inst.launch({});
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
    // The path value is left open at the end: appending "/s1.jpg&x=160&y=90" extends the origin's
    // address and then adds x and y as further query parameters.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(inst.port) + "/_1.2/liveslides/?path=" + live;

    std::string status;
    // Polls until the status file comes through, at most 100 times with 100 ms before each
    // request; after the last round the comparison below reports whatever answer came last.
    for (int i = 0; i < 100 && status.find("<live>") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = commandOutput("curl -s -m 5 '" + proxy + "/livestatus.xml'");
    }
    EXPECT_EQ(status, "<live><slide>s1.jpg</slide></live>");
    const std::string slide = (inst.dir / "slide.jpg").string();
    // The body goes to the file, so the command's output is just the status code. 640x360 scaled
    // to 160x90 keeps the 16:9 shape.
    EXPECT_EQ(commandOutput("curl -s -m 10 -o '" + slide + "' -w '%{http_code}' '" + proxy + "/s1.jpg&x=160&y=90'"),
              "200");
    EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + slide + "'"),
              "160,90\n");
    // This address is not the configured live link, and the proxy must refuse it with 403.
    EXPECT_EQ(commandOutput("curl -s -m 5 -o /dev/null -w '%{http_code}' "
                            "'http://127.0.0.1:" +
                            std::to_string(inst.port) + "/_1.2/liveslides/?path=http://127.0.0.2:9/s1.jpg'"),
              "403");

    const std::string editing = "http://127.0.0.1:" + std::to_string(inst.port) + "/_editing/";
    // C++ turns the double backslash into one and the single quotes keep the shell from touching
    // it, so curl logs in as TESTHOST\alice, matching the line in the users file.
    const std::string login = "curl -s -m 20 --ntlm -u 'TESTHOST\\alice:Secret-1' ";
    EXPECT_NE(commandOutput(login + "'" + editing + "whoami'").find("{\"username\": \"alice\""), std::string::npos);
    EXPECT_NE(commandOutput(login + "'" + editing + "vidpermissions?path=Inbox/Talk'")
                  .find("{\"success\": true, \"owner\": \""),
              std::string::npos);
    EXPECT_EQ(commandOutput("curl -s -o /dev/null -w '%{http_code}' '" + editing + "whoami'"), "401");

    ::kill(pid, SIGTERM);
    // waitForExit() returns 128 + 15 = 143 for a process killed by SIGTERM, so 0 shows that the
    // service handled the signal and ended by itself.
    EXPECT_EQ(inst.waitForExit(pid), 0) << inst.logText();
}

}  // namespace
}  // namespace mosaro::e2e
