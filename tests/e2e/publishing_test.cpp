// The published library over HTTP against a running Mosaro4: TOCs with
// conditional requests, byte ranges, gzip siblings, skins and resized
// pictures, checked with curl and ffprobe.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "../utils/commandOutput.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// Output of a command made of fixed texts, paths of the test's own folder and numbers.
std::string run(const std::string& cmd) { return testing::commandOutput(cmd + " 2>/dev/null"); }

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool haveTools() { return std::system("curl --version >/dev/null 2>&1 && ffmpeg -version >/dev/null 2>&1") == 0; }

// Each test gets its own library and its own running service: SetUp() writes the files, starts the
// program, waits for the listener and then gives toc2.xml time to name the talk; TearDown() stops
// the service. Tests fetch with get() and look at the result with body(), which reads one shared
// file, so it must be called before the next get() replaces the content.
class PublishingRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "curl and ffmpeg are needed";
        const fs::path inbox = inst.root / "content" / "Inbox";
        fs::create_directories(inbox);
        fs::create_directories(inst.root / "_skins" / "default2013");
        std::ofstream(inbox / "Talk.mp4.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"77\" length=\"2\" contenttype=\"mp4\">"
               "<creationdate timestamp=\"1356000000000\" /><title>Demo talk</title>"
               "<categories><c name=\"jq:podcast\">mp4</c></categories></video>";
        run("ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 2 -pix_fmt yuv420p -y '" +
            (inbox / "Talk.mp4").string() + "'");
        run("ffmpeg -loglevel error -f lavfi -i testsrc=size=640x360 -frames:v 1 -y '" + (inbox / "pic.jpg").string() +
            "'");
        std::ofstream(inbox / "notes.txt") << "plain notes";
        // This is plain text, not gzip data, so the body shows which of the two files was served;
        // curl does not unpack it without --compressed.
        std::ofstream(inbox / "notes.txt.gz") << "gzipped notes";
        std::ofstream(inst.root / "_skins" / "default2013" / "index.html") << "<html>default skin</html>";
        std::ofstream(inst.root / "_skins" / "shared.css") << "body{}";
        std::ofstream(inst.settingsDir / "Mosaro4.ini")
            << "[Paths]\nVRXRoot=" << inst.root.string() << "\n[Server Options]\nPort=" << inst.port
            << "\nSkipBackwardsCompatibleTocs=false\nSkipToc3=false\n[Log]\nLogLevel=FINE\n";
        pid = inst.launch({});
        ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
        base = "http://127.0.0.1:" + std::to_string(inst.port);
        // The first TOC pass may still be running.
        for (int i = 0; i < 100 && run("curl -s -m 5 " + base + "/toc2.xml").find("Demo talk") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        // After a skipped SetUp() pid is still -1, and kill(-1, SIGTERM) would signal every
        // process this user may signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            inst.waitForExit(pid);
        }
    }
    // "<status> <bytes>" of a GET, the body into the test's folder.
    std::string get(const std::string& path, const std::string& options = "") {
        return run("curl -s -m 10 " + options + " -o '" + (inst.dir / "body").string() +
                   "' -w '%{http_code} %{size_download}' '" + base + path + "'");
    }
    std::string body() { return readAll(inst.dir / "body"); }

    ServiceInstallation inst;
    pid_t pid = -1;
    std::string base;
};

TEST_F(PublishingRun, EveryTocAnswersWithConditionalRequests) {
    const char* tocs[] = {"/toc.xml",           "/toc2.xml",          "/toc3.xml", "/toc4.json",
                          "/podcast-audio.rss", "/podcast-video.rss", "/pod.js",   "/_1.2/toc-unscrambled.xml",
                          "/_1.2/toc-admin.xml"};
    for (const char* toc : tocs) {
        SCOPED_TRACE(toc);
        const std::string head = run("curl -s -m 10 -D - -o /dev/null '" + base + toc + "'");
        EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
        auto at = head.find("Last-Modified: ");
        ASSERT_NE(at, std::string::npos) << head;
        // The header name with its colon and blank is 15 characters long. If it starts at 40 and
        // the line's carriage return is at 84, 84 - 40 - 15 = 29 characters remain, the length of
        // an HTTP date.
        const std::string lastModified = head.substr(at + 15, head.find('\r', at) - at - 15);
        // Sending the server's own date back means that nothing is newer, so the answer is 304
        // without a body, printed as "304 0".
        EXPECT_EQ(get(toc, "-H 'If-Modified-Since: " + lastModified + "'"), "304 0");
    }
    EXPECT_EQ(get("/tocnews.xml").substr(0, 3), "404");  // never built
    get("/toc2.xml");
    EXPECT_NE(body().find("Demo talk"), std::string::npos);
    get("/toc4.json");
    EXPECT_EQ(run("python3 -m json.tool '" + (inst.dir / "body").string() + "' >/dev/null && echo ok"), "ok\n");
}

TEST_F(PublishingRun, FilesRangesGzipSkinsAndPictures) {
    const std::string media = readAll(inst.root / "content/Inbox/Talk.mp4");
    // The comparisons below cut out bytes 100 to 199 and the last 500, so the file must be longer
    // than that.
    ASSERT_GT(media.size(), 1000u);
    // HTTP ranges include both ends: 100-199 is 100 bytes, hence substr(100, 100). The later -500
    // asks for the last 500 bytes, and a start past the end of the file must give 416.
    EXPECT_EQ(get("/content/Inbox/Talk.mp4", "-r 100-199").substr(0, 3), "206");
    EXPECT_EQ(body(), media.substr(100, 100));
    get("/content/Inbox/Talk.mp4", "-r -500");
    EXPECT_EQ(body(), media.substr(media.size() - 500));
    EXPECT_EQ(get("/content/Inbox/Talk.mp4", "-r 99999999-").substr(0, 3), "416");

    get("/content/Inbox/notes.txt?_z=1");
    EXPECT_EQ(body(), "gzipped notes");
    get("/content/Inbox/notes.txt");
    EXPECT_EQ(body(), "plain notes");

    get("/");
    // The root address answers with index.html of the default2013 skin, while shared.css comes
    // from _skins itself.
    EXPECT_EQ(body(), "<html>default skin</html>");
    get("/shared.css");
    EXPECT_EQ(body(), "body{}");

    EXPECT_EQ(get("/content/Inbox/pic.jpg?x=100").substr(0, 3), "200");
    // With only a width the shape is kept: 100 * 360 / 640 = 56.25, so the height is 56.
    EXPECT_EQ(
        run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + (inst.dir / "body").string() + "'"),
        "100,56\n");
    get("/content/Inbox/pic.jpg?x=120&y=120");
    // x and y together fix both sides, so the 16:9 source comes out square.
    EXPECT_EQ(
        run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + (inst.dir / "body").string() + "'"),
        "120,120\n");

    // --path-as-is stops curl from resolving ".." itself, so the server sees it. A path that
    // leaves content and comes back is served, while one that ends outside gives 403, not 404,
    // although this test puts no such file there.
    EXPECT_EQ(get("/content/../content/Inbox/notes.txt", "--path-as-is").substr(0, 3), "200");
    EXPECT_EQ(get("/content/../Mosaro4.ini", "--path-as-is").substr(0, 3), "403");
    get("/content/Inbox/");
    EXPECT_NE(body().find("<a href=\"Talk.mp4\">Talk.mp4</a>"), std::string::npos);
    get("/helperstatus.json");
    EXPECT_EQ(body(), "{\"status\": \"ok\"}");
}

}  // namespace
}  // namespace mosaro::e2e
