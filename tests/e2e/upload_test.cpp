// An upload as a new user would make it: curl posts a small ffmpeg-made clip
// to a running Mosaro4 with Windows login; it becomes a package in the
// content folder, reaches the TOCs, and its stages show on the progress list.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "../utils/commandOutput.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// Output of a command made of fixed texts, paths of the test's own folder and numbers.
std::string run(const std::string& cmd) { return testing::commandOutput(cmd + " 2>/dev/null"); }

bool haveTools() { return std::system("curl --version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

TEST(UploadRun, AWindowsLoginUploadBecomesAPublishedPackage) {
    if (!haveTools()) GTEST_SKIP() << "curl and ffmpeg are needed";
    ServiceInstallation inst;
    std::ofstream(inst.dir / "users") << "TESTHOST:alice:Secret-1\n";
    inst.env["NTLM_USER_FILE"] = (inst.dir / "users").string();
    inst.env["NETBIOS_COMPUTER_NAME"] = "TESTHOST";
    inst.env["NETBIOS_DOMAIN_NAME"] = "TESTHOST";
    const fs::path uploads = inst.root / "content" / "Uploads";
    inst.writeSettings("SkipBackwardsCompatibleTocs=false\n[Paths]\nUploadDestination=" + uploads.string() +
                       "\n[Log]\nLogLevel=FINE\n");
    // Long enough for its ten preview runs to be seen on the progress list.
    const std::string clip = (inst.dir / "Clip.mp4").string();
    run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i sine -t 20 "
        "-pix_fmt yuv420p '" +
        clip + "'");
    ASSERT_TRUE(fs::exists(clip));

    const pid_t pid = inst.launch({});
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
    const std::string base = "http://127.0.0.1:" + std::to_string(inst.port);
    const std::string form = " -F 'Title=Uploaded clip' -F 'Folder=/talks' -F 'file=@" + clip + ";type=video/mp4' ";

    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}'" + form + base + "/upload"), "401");

    std::atomic<bool> polling{true};
    std::set<std::string> stages;
    std::thread poller([&] {
        while (polling) {
            std::string json = run("curl -s -m 5 " + base + "/transcodeProgress.json");
            for (const char* stage : {"Uploading", "Transcoding", "Creating thumbnails"})
                if (json.find(std::string("\"message\": \"") + stage) != std::string::npos) stages.insert(stage);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(run("curl -s --ntlm -u 'TESTHOST\\alice:Secret-1' -H 'Connection: Keep-Alive'" + form + base + "/upload"),
              "ok\r\n");
    const fs::path package = uploads / "talks" / "Uploaded clip.mp4";
    EXPECT_TRUE(inst.waitForLog("successfully moved to " + package.string(), std::chrono::seconds(60)))
        << inst.logText();
    polling = false;
    poller.join();

    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(fs::exists(package.string() + ".xml"));
    EXPECT_TRUE(fs::exists(package.string() + ".files/preview.jpg"));
    EXPECT_TRUE(fs::exists(package.string() + ".files/previews/preview-10.jpg"));
    EXPECT_TRUE(stages.count("Creating thumbnails")) << "stages seen: " << stages.size();

    std::string toc;
    for (int i = 0; i < 100 && toc.find("Uploaded clip") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        toc = run("curl -s -m 5 " + base + "/toc2.xml");
    }
    EXPECT_NE(toc.find("Uploaded clip"), std::string::npos) << toc;

    ::kill(pid, SIGTERM);
    EXPECT_EQ(inst.waitForExit(pid), 0) << inst.stderrText();
}

}  // namespace
}  // namespace mosaro::e2e
