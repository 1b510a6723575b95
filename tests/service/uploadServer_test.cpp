// Uploads posted by curl to a web server holding the progress and upload
// servers, turned into packages by the real transcoder on ffmpeg-made clips.
#include "uploadServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "../httpserver/rawClient.h"
#include "contentTestSupport.h"
#include "mediaFixtures.h"
#include "publishFixture.h"
#include "transcodeProgressServer.h"
#include "vodPackage.h"

using namespace mosaro;
using namespace mosaro::test;
using namespace mosaro::testing;

namespace {

namespace fs = std::filesystem;

// A quoted shell word of a test's own text.
std::string q(const std::string& s) {
    std::string out = "'";
    // A single quote cannot be escaped inside a single-quoted shell word, so each one closes the
    // word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each test has its own folders and server, but the log may already hold lines of earlier tests,
// so completions are counted from where the fixture found them. A test posts with post(), waits
// with handled() and then looks at files, log and progress.
class UploadTest : public PublishTest {
protected:
    void SetUp() override {
        // Skipping before PublishTest::SetUp() leaves web empty. GoogleTest still calls TearDown()
        // after a skip, which is why that method tests web first.
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
        PublishTest::SetUp();
        contentTestLog();
        dest = (dir / "root" / "content" / "upload").string();
        temp = (dir / "root" / "tmp").string() + "/";
        fs::create_directories(temp);
        UploadServerOptions o;
        o.tempFolder = temp;
        o.destination = dest;
        o.defaultFolder = "Inbox";
        o.profilesFile = (dir / "root" / "_skins" / "settings.json").string();
        o.versionText = "4.0.0.1";
        o.transcoder.program = std::string(MOSARO_BIN_DIR) + "/jqvc";
        // The raw pointer is taken before the move, which empties the unique_ptr. web owns the
        // server from then on, so progress is valid only while web lives.
        auto progressServer = std::make_unique<TTranscodeProgressServer>("/transcodeProgress.json");
        progress = progressServer.get();
        web->addVirtualServer(std::move(progressServer));
        web->addVirtualServer(std::make_unique<TUploadServer>("/upload", *progress, o));
        start();
        clip = (dir / "clip.mp4").string();
        ASSERT_TRUE(makeClip(clip, 3));
    }
    // curl's answer body and status; form is a list of -F arguments.
    std::string post(const std::vector<std::string>& form, const std::string& options = "-H 'Expect:'") {
        // curl's -w adds a space and the status after the body, so a good answer reads "ok\r\n
        // 200". options enters the command unquoted, as shell text; the default removes the Expect
        // header, and a caller's own value replaces that default.
        std::string cmd = "curl -s -m 60 " + options + " -w ' %{http_code}'";
        for (const std::string& f : form) cmd += " -F " + q(f);
        return quietOutput(cmd + " http://127.0.0.1:" + std::to_string(port) + "/upload");
    }
    // uploads is the total for this test so far, not the number since the last call, so a second
    // post needs handled(2). The awaited log line also comes for uploads that were turned down:
    // true means finished, not published.
    bool handled(int uploads = 1) {
        return waitUntil([&] { return completedCount() >= uploads; }, 60000);
    }
    int completedCount() {
        std::string lines = contentTestLog().getRecentLines(10000, "now complete");
        int n = 0;
        for (std::size_t at = 0; (at = lines.find("now complete", at)) != std::string::npos; ++at) ++n;
        return n - completedBefore;
    }
    std::vector<std::string> tempFiles() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
        return names;
    }
    void TearDown() override {
        if (web) PublishTest::TearDown();
    }

    std::string dest, temp, clip;
    TTranscodeProgressServer* progress = nullptr;
    // Runs while the fixture is constructed, before SetUp() and so before this test can upload. It
    // must count in the same way as completedCount(), which subtracts it.
    int completedBefore = [] {
        std::string lines = contentTestLog().getRecentLines(10000, "now complete");
        int n = 0;
        for (std::size_t at = 0; (at = lines.find("now complete", at)) != std::string::npos; ++at) ++n;
        return n;
    }();
};

TEST_F(UploadTest, GetAnswersOkAndOtherPathsAreNotTheUploads) {
    RawResponse r = get("/upload");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok\r\n");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    // A longer path and one that merely begins with the same letters both miss, so /upload is
    // matched whole and not as a prefix.
    EXPECT_EQ(get("/upload/x").status, 404);
    EXPECT_EQ(get("/uploadUsageLog").status, 404);
}

TEST_F(UploadTest, AClipBecomesAPackageWithPreviewsAndDescription) {
    EXPECT_EQ(post({"Title=A<&", "Folder=/news/2012", "Description=Description", "Username=alice",
                    "file=@" + clip + ";type=video/mp4"},
                   "-H 'Expect: 100-continue'"),
              "ok\r\n 200");
    ASSERT_TRUE(handled()) << contentTestLog().getRecentLines(30);
    // In the title, < becomes $3c and & becomes $26, a dollar sign and the character's hex code.
    // The folder loses its leading slash, and its inner slash turns into $5c, the code of a
    // backslash, so the result is one folder and not two nested ones.
    const std::string target = dest + "/news$5c2012/A$3c$26.mp4";
    ASSERT_TRUE(fs::exists(target + ".xml")) << contentTestLog().getRecentLines(30);
    EXPECT_EQ(probeShape(target), "width=320 height=240");
    EXPECT_TRUE(fs::exists(target + ".files/preview.jpg"));
    EXPECT_TRUE(fs::exists(target + ".files/previews/preview-1.jpg"));
    EXPECT_FALSE(fs::exists(target + ".xml.PART"));
    EXPECT_EQ(runWithFile("xmllint --noout", readFileText(target + ".xml"), ".xml"), 0);

    const std::string xml = readFileText(target + ".xml");
    EXPECT_NE(xml.find("<title>A&lt;&amp;</title>"), std::string::npos) << xml;
    // The form sent the word Description itself as the description, and that value has to come out
    // as an empty comment.
    EXPECT_NE(xml.find("<comment></comment>"), std::string::npos);
    EXPECT_NE(xml.find("contenttype=\"mp4\" fileextension=\".mp4\""), std::string::npos);
    EXPECT_NE(xml.find("length=\"3\""), std::string::npos);
    EXPECT_NE(xml.find("<extendeddata>    <data name=\"numPreviews\">1</data>\r\n"), std::string::npos);
    EXPECT_NE(xml.find("<data name=\"mrUploaderUsername\">alice</data>"), std::string::npos);
    EXPECT_NE(xml.find("<data name=\"mrUploaderFilename\">clip.mp4</data>"), std::string::npos);
    EXPECT_NE(xml.find("-acodec copy -movflags faststart"), std::string::npos) << "the remux's arguments";
    // Neither check waits, so the temporary file and the progress entry must be gone by the time
    // the log reports completion.
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_TRUE(progress->entries().empty());

    // The package reader takes the description as the content watcher would.
    auto settings = allDialectsSettings((dir / "root" / "content").string() + "/");
    auto package = packageFromText("upload\\news$5c2012\\A$3c$26.mp4.xml", xml, settings);
    ASSERT_TRUE(package);
}

TEST_F(UploadTest, NamesNeverLeaveTheDestinationAndNeverCollide) {
    // The client's own file name climbs as well.
    EXPECT_EQ(post({"Title=../../evil", "Folder=../x", "file=@" + clip + ";filename=../../../evil.mp4;type=video/mp4"}),
              "ok\r\n 200");
    ASSERT_TRUE(handled(1));
    // The title's slashes become $2f, which keeps the dots inside one file name, and a folder with
    // a .. part is replaced by the default Inbox.
    EXPECT_TRUE(fs::exists(dest + "/Inbox/..$2f..$2fevil.mp4.xml")) << contentTestLog().getRecentLines(20);
    EXPECT_NE(contentTestLog().getRecentLines(50, "jqupload-..$2f..$2f..$2fevil.mp4"), "");
    // The rows depend on their order. Three folders contain .. and end up in Inbox, where the
    // second and third find Clip.mp4 taken and get _1 and _2. A single dot means the destination
    // itself, where the name is still free.
    struct Case {
        const char* title;
        const char* folder;
        const char* target;
    } cases[] = {
        {"Clip", "a\\..\\b", "/Inbox/Clip.mp4"},
        {"Clip", "..", "/Inbox/Clip_1.mp4"},
        {"Clip", ".", "/Clip.mp4"},
        {"Clip", " /x/..", "/Inbox/Clip_2.mp4"},
    };
    int count = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(post({std::string("Title=") + c.title, std::string("Folder=") + c.folder,
                        "file=@" + clip + ";type=video/mp4"}),
                  "ok\r\n 200");
        ASSERT_TRUE(handled(++count)) << c.title;
        EXPECT_TRUE(fs::exists(dest + c.target + ".xml")) << c.target << contentTestLog().getRecentLines(20);
    }
    // Nothing beside the destination and the temporary folder.
    std::set<std::string> top;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        // rfind with position 0 is a starts-with test that leaves out the destination and its
        // contents. A file left under root/tmp would show up in the set.
        if (rel.rfind("root/content/upload", 0) != 0) top.insert(rel);
    }
    EXPECT_EQ(top, (std::set<std::string>{"clip.mp4", "root", "root/content", "root/tmp"}));
}

TEST_F(UploadTest, ABodyOfUnknownLengthIsAnsweredAtItsClosingDelimiter) {
    RawClient c(port);
    // The head gives neither a length nor chunked coding and the client keeps the connection open,
    // so the closing --B-- is the one sign that the body is over. The boundary is quoted in the
    // header but bare in the body.
    c.send(
        "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"tok\"; filename=\"n.mp4\"\r\nContent-Type: video/mp4\r\n\r\n"
        "not media\r\n--B--\r\n");
    RawResponse r = c.read(false);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok\r\n");
    ASSERT_TRUE(handled());
    EXPECT_NE(contentTestLog().getRecentLines(50, "Not transcoding becuase probe failed"), "");
    EXPECT_TRUE(waitUntil([&] { return tempFiles().empty(); }));
}

TEST_F(UploadTest, TwoConcurrentUploadsOfOneTitleGetTwoFiles) {
    std::thread other([&] { post({"Title=Same", "file=@" + clip + ";type=video/mp4"}); });
    post({"Title=Same", "file=@" + clip + ";type=video/mp4"});
    // The join comes before the first ASSERT, because an ASSERT returns from the test and
    // destroying a thread that is still joinable ends the process. Either upload may win the plain
    // name.
    other.join();
    ASSERT_TRUE(handled(2));
    EXPECT_TRUE(fs::exists(dest + "/Inbox/Same.mp4.xml"));
    EXPECT_TRUE(fs::exists(dest + "/Inbox/Same_1.mp4.xml"));
}

TEST_F(UploadTest, ContainersKeepOrChangeTheirExtension) {
    const std::string wmv = (dir / "talk.wmv").string(), mov = (dir / "IMG.mov").string();
    ASSERT_TRUE(makeClip(wmv, 3, "-c:v wmv2 -c:a wmav2"));
    ASSERT_TRUE(makeClip(mov, 3));
    post({"Title=Talk", "file=@" + wmv + ";type=video/x-ms-wmv"});
    post({"Title=Phone", "file=@" + mov + ";type=video/quicktime"}, "-H 'Transfer-Encoding: chunked' -H 'Expect:'");
    ASSERT_TRUE(handled(2));
    const std::string talk = readFileText(dest + "/Inbox/Talk.wmv.xml");
    EXPECT_NE(talk.find("contenttype=\"asf\" fileextension=\".wmv\""), std::string::npos) << talk;
    EXPECT_EQ(talk.find("transcodingProfile"), std::string::npos) << "nothing ran";
    ASSERT_TRUE(fs::exists(dest + "/Inbox/Phone.mp4.xml")) << contentTestLog().getRecentLines(20);
    EXPECT_NE(
        quietOutput("ffprobe -v error -show_entries format=format_name -of csv=p=0 " + q(dest + "/Inbox/Phone.mp4"))
            .find("mp4"),
        std::string::npos);
}

TEST_F(UploadTest, APhoneVideoComesOutUprightAndTakesTheFoldersPermissions) {
    const std::string phone = (dir / "phone.mp4").string();
    ASSERT_TRUE(markRotated(clip, phone, 90));
    const std::string upright = tinyFrame(phone);
    const fs::path inbox = fs::path(dest) / "Inbox";
    fs::create_directories(inbox);
    // Default ACL entries go to files created in a folder, while a file moved in keeps the
    // permissions it had. The folder gets its entry before the upload so that the finished file
    // can show it.
    ASSERT_EQ(std::system(("setfacl -d -m u:nobody:r " + q(inbox.string())).c_str()), 0);
    post({"Title=Phone", "file=@" + phone + ";type=video/mp4"});
    ASSERT_TRUE(handled());
    const std::string target = (inbox / "Phone.mp4").string();
    EXPECT_EQ(probeShape(target), "width=240 height=320");
    EXPECT_LT(frameDistance(tinyFrame(target), upright), 12);
    const std::string xml = readFileText(target + ".xml");
    EXPECT_NE(xml.find("<data name=\"videoWidth\">240</data>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<data name=\"videoHeight\">320</data>"), std::string::npos) << xml;
    // Not the temporary file's 0600: the folder's default entries.
    EXPECT_NE(quietOutput("getfacl -cp " + q(target)).find("user:nobody:r--"), std::string::npos);
}

TEST_F(UploadTest, RefusedFormatsShortClipsAndCutOffBodiesLeaveNothing) {
    // The requested Format equals the parameters of Small, but that profile is disabled. The
    // upload is still published, at its own 320x240 and not at 160x120.
    writeFile(dir / "root" / "_skins" / "settings.json",
              "{\r\n\"enableUpload\":true,\r\n\"profiles\":{\r\n\"Small\":{\"params\":\"-s 160x120\",\"enabled\":false}"
              "\r\n}\r\n}\r\n");
    post({"Title=Evil", "Format=-s 160x120", "file=@" + clip + ";type=video/mp4"});
    ASSERT_TRUE(handled(1));
    EXPECT_NE(contentTestLog().getRecentLines(50, "not the parameters of an enabled profile"), "");
    EXPECT_EQ(probeShape(dest + "/Inbox/Evil.mp4"), "width=320 height=240");

    const std::string second = (dir / "second.mp4").string();
    // One second is too short, where the 3-second clip passes. The refused upload still logs its
    // completion, hence handled(2).
    ASSERT_TRUE(makeClip(second, 1));
    post({"Title=Short", "file=@" + second + ";type=video/mp4"});
    ASSERT_TRUE(handled(2));
    EXPECT_NE(contentTestLog().getRecentLines(50, "Not transcoding becuase probe failed or file is too short"), "");
    EXPECT_FALSE(fs::exists(dest + "/Inbox/Short.mp4"));

    {
        RawClient c(port);
        c.send(
            "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=B\r\n"
            "Content-Length: 100000\r\n\r\n--B\r\nContent-Disposition: form-data; name=\"tok\"; "
            "filename=\"cut.mp4\"\r\nContent-Type: video/mp4\r\n\r\n" +
            std::string(5000, 'x'));
        // The progress entry shows that the server has begun the upload. Without this wait the
        // client could be gone before there was anything to clean up.
        ASSERT_TRUE(waitUntil([&] { return !progress->entries().empty(); }));
    }  // the client goes away mid-body
    EXPECT_TRUE(waitUntil([&] { return tempFiles().empty() && progress->entries().empty(); })) << tempFiles().size();
    EXPECT_NE(contentTestLog().getRecentLines(50, "Deleting failed upload from 127.0.0.1"), "");

    // A chunked body whose second chunk size is no number.
    const std::string part =
        "--B\r\nContent-Disposition: form-data; name=\"t\"; filename=\"c.mp4\"\r\n"
        "Content-Type: video/mp4\r\n\r\n" +
        std::string(1000, 'x');
    char size[16];
    // Chunk sizes are hexadecimal: 92 bytes of delimiter and headers and 1000 of data make 1092,
    // sent as 444.
    std::snprintf(size, sizeof size, "%zx", part.size());
    {
        RawClient c(port);
        // The first chunk is valid and carries the start of the file, so the failure at zz comes
        // after the upload has begun.
        c.send(
            "POST /upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=B\r\n"
            "Transfer-Encoding: chunked\r\n\r\n" +
            std::string(size) + "\r\n" + part + "\r\nzz\r\n");
        c.read(false);  // the server ends the connection
    }
    EXPECT_NE(contentTestLog().getRecentLines(50, "jqupload-c.mp4"), "") << "the file part had begun";
    EXPECT_TRUE(waitUntil([&] { return tempFiles().empty() && progress->entries().empty(); })) << tempFiles().size();
}

}  // namespace
