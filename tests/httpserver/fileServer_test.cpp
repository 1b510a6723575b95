// The folder file server over real sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "fileServer.h"
#include "serverFixture.h"

using namespace mosaro;
using namespace mosaro::test;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, so a test can name a nested file directly. The
// temporary stream closes at the end of its statement, so the bytes are on file before the next
// step.
void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

void setTime(const fs::path& p, time_t t) {
    // Sets access and modification time to the same whole second; HTTP dates have no fractions, so
    // the file's time can be matched exactly.
    utimbuf u{t, t};
    ::utime(p.c_str(), &u);
}

constexpr time_t kFileTime = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// Mounts one temporary folder twice: "/files/" without an extension list and "/web/" limited to
// web resources. The same file can thus be asked for under both rules, and what neither server
// takes falls through to the fixture's echo server.
class FileServerTest : public WebserverTest {
protected:
    void addServers() override {
        // Process id and test name keep tests that run side by side out of each other's folders.
        // The removal below clears what an aborted run with the same name left behind.
        dir = fs::temp_directory_path() / ("mosaro-fs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        root = dir / "root";
        body.resize(1000);
        // The letters repeat every 26 bytes, so a slice from a wrong offset shows up unless it is
        // off by a multiple of 26. Byte 100, for example, is 'w', as 100 % 26 is 22.
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
        writeFile(root / "f.bin", body);
        setTime(root / "f.bin", kFileTime);
        writeFile(root / "x.js", "plain");
        // Not real gzip data: the different text tells the tests which of the two files was sent.
        writeFile(root / "x.js.gz", "gzipped");
        writeFile(root / "sub/index.html", "index page");
        // On disk "$3f" stands for the question mark, whose code is 0x3f; the request for
        // "a%3Fb.txt" must find this file.
        writeFile(root / "a$3fb.txt", "escaped");
        writeFile(root / "Mosaro4.jqconfig", "secret");
        writeFile(root / "page.css", "css");
        // Lies beside the served root, as the target for the climbing paths and for the link made
        // below.
        writeFile(dir / "outside.txt", "outside");
        fs::create_symlink(dir / "outside.txt", root / "link.txt");
        writeFile(root / "clip.mp4", "mp4");
        web->addVirtualServer(std::make_unique<TFileServer>("/files/", root.string()));
        auto web1 = std::make_unique<TFileServer>("/web/", root.string());
        // The list has to be set before the move, which hands the server to web and leaves web1
        // empty.
        web1->setAllowedExtensions(TFileServer::webResourceExtensions());
        web->addVirtualServer(std::move(web1));
    }
    void TearDown() override {
        // The base goes first, as the file servers held by web still refer to this folder.
        WebserverTest::TearDown();
        fs::remove_all(dir);
    }
    // Each extra header must bring its own line end; the blank line that closes the head is added
    // here.
    RawResponse get(const std::string& path, const std::string& headers = "") {
        return exchange("GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" + headers + "\r\n");
    }
    fs::path dir, root;
    std::string body;
};

TEST_F(FileServerTest, ByteRanges) {
    struct Case {
        const char* range;
        const char* status;
        const char* contentRange;
        // The slice of the stored file that must come back. An open end runs to byte 999, and an
        // end past the file is cut there: "900-5000" leaves 100 bytes. A suffix longer than the
        // file starts at 0. A start at 1000, an end before the start and a suffix of zero cannot
        // be met and give 416.
        std::size_t from, count;
    } cases[] = {
        {"bytes=100-199", "206", "bytes 100-199/1000", 100, 100},
        {"bytes=100-", "206", "bytes 100-999/1000", 100, 900},
        // An end that is written counts: "0-0" is the first byte alone.
        {"bytes=0-0", "206", "bytes 0-0/1000", 0, 1},
        // A suffix is the last N bytes.
        {"bytes=-500", "206", "bytes 500-999/1000", 500, 500},
        {"bytes=-5000", "206", "bytes 0-999/1000", 0, 1000},
        {"bytes=900-5000", "206", "bytes 900-999/1000", 900, 100},
        {"bytes=1000-", "416", "bytes */1000", 0, 0},
        {"bytes=500-100", "416", "bytes */1000", 0, 0},
        {"bytes=-0", "416", "bytes */1000", 0, 0},
        // Several ranges: the whole file.
        {"bytes=0-1,5-6", "200", "", 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        RawResponse r = get("/files/f.bin", std::string("Range: ") + c.range + "\r\n");
        EXPECT_NE(r.statusLine.find(c.status), std::string::npos) << r.statusLine;
        // For the row answered with 200 the expected text is empty, meaning that no such header is
        // sent.
        EXPECT_EQ(r.header("Content-Range"), c.contentRange);
        if (std::string(c.status) != "416") {
            EXPECT_EQ(r.body, body.substr(c.from, c.count));
        } else {
            // The reason phrase is the server's fallback for a code it has no text for, so a
            // client has to go by the number.
            EXPECT_NE(r.statusLine.find("Unknown Response Code"), std::string::npos);
        }
    }
    // Without a Range header the same file comes whole, and the answer says that ranges are
    // accepted.
    RawResponse whole = get("/files/f.bin");
    EXPECT_NE(whole.statusLine.find("200"), std::string::npos);
    EXPECT_EQ(whole.body, body);
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.header("Cache-Control"), "public, must-revalidate");
    EXPECT_EQ(whole.header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
}

TEST_F(FileServerTest, ConditionalRequests) {
    struct Case {
        // The file's time is 22:13:20. That second or a later one means that the client's copy is
        // current; 22:13:19 is already too old, and a text that is no date is ignored.
        const char* ifModifiedSince;
        const char* status;
    } cases[] = {
        {"Tue, 14 Nov 2023 22:13:20 GMT", "304"},
        {"Tue, 14 Nov 2023 22:13:24 GMT", "304"},
        {"Tue, 14 Nov 2023 22:13:25 GMT", "304"},
        // A copy older than the file is stale, however close.
        {"Tue, 14 Nov 2023 22:13:16 GMT", "200"},
        {"Tue, 14 Nov 2023 22:13:19 GMT", "200"},
        {"not a date", "200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifModifiedSince);
        RawResponse r = get("/files/f.bin", std::string("If-Modified-Since: ") + c.ifModifiedSince + "\r\n");
        EXPECT_NE(r.statusLine.find(c.status), std::string::npos) << r.statusLine;
        if (std::string(c.status) == "304") {
            EXPECT_TRUE(r.body.empty());
        }
    }
    // A stale If-Range date: the whole file instead of the range.
    RawResponse stale = get("/files/f.bin", "Range: bytes=0-9\r\nIf-Range: Tue, 14 Nov 2023 22:13:10 GMT\r\n");
    EXPECT_NE(stale.statusLine.find("200"), std::string::npos);
    EXPECT_EQ(stale.body.size(), 1000u);
    // The date equals the file's time, so the client's part still fits the file and the range is
    // honoured.
    RawResponse fresh = get("/files/f.bin", "Range: bytes=0-9\r\nIf-Range: Tue, 14 Nov 2023 22:13:20 GMT\r\n");
    EXPECT_NE(fresh.statusLine.find("206"), std::string::npos);
    EXPECT_EQ(fresh.body, body.substr(0, 10));
}

TEST_F(FileServerTest, PathsInsideAndOutside) {
    struct Case {
        // A std::string rather than a pointer, as one row builds its name of 260 letters at run
        // time.
        std::string path;
        // "declined" is not a status: it marks paths which the file server leaves to the next
        // server. Climbing out of the folder is refused with 403 even when the dots are
        // percent-encoded, while "sub/../f.bin" ends inside and is served.
        const char* status;
        const char* bodyOrLocation;
    } cases[] = {
        {"/files", "302", "/files/"},
        {"/files/sub", "302", "/files/sub/"},
        {"/files/sub/", "200", "index page"},
        {"/files/a?b.txt", "declined", ""},  // "?" starts the query
        {"/files/a%3Fb.txt", "200", "escaped"},
        {"/files/../outside.txt", "403", ""},
        {"/files/%2e%2e/outside.txt", "403", ""},
        {"/files/sub/../f.bin", "200", ""},
        {"/files/" + std::string(260, 'a'), "403", ""},
        // A link leading out of the folder is not followed.
        {"/files/link.txt", "declined", ""},
        // The suite's own files are never served.
        {"/files/Mosaro4.jqconfig", "declined", ""},
        {"/files/missing.txt", "declined", ""},
        {"/filesX/f.bin", "declined", ""},
        // The web-resource server serves only web resources.
        {"/web/page.css", "200", "css"},
        {"/web/f.bin", "declined", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RawResponse r = exchange("GET " + c.path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        if (std::string(c.status) != "declined") {
            EXPECT_NE(r.statusLine.find(c.status), std::string::npos) << r.statusLine;
        }
        std::string expect = c.bodyOrLocation;
        // Declined: the echo server behind answers.
        if (std::string(c.status) == "declined") {
            // rfind from position 0 is a starts-with test; the echo server's text begins with
            // "method=".
            EXPECT_EQ(r.body.rfind("method=", 0), 0u);
            continue;
        }
        if (std::string(c.status) == "302") {
            EXPECT_EQ(r.header("Location"), expect);
        } else if (std::string(c.status) == "200" && !expect.empty()) {
            // A 200 row with no text, such as the one for f.bin, checks the status alone.
            EXPECT_EQ(r.body, expect);
        }
    }
    // Either form of the path will do, as written in the request or with the dots resolved.
    EXPECT_TRUE(logged("Directory traversal detected: /outside.txt") ||
                logged("Directory traversal detected: /files/../outside.txt"));
}

TEST_F(FileServerTest, GzipSiblingAndPlayerRule) {
    // The "_z" query asks for the ".gz" file beside the named one. The content type must still be
    // that of the script, since the compression is told by Content-Encoding alone.
    RawResponse z = get("/files/x.js?_z=1");
    EXPECT_EQ(z.body, "gzipped");
    EXPECT_EQ(z.header("Content-Encoding"), "gzip");
    EXPECT_NE(z.header("Content-Type").find("javascript"), std::string::npos);
    RawResponse plain = get("/files/x.js");
    EXPECT_EQ(plain.body, "plain");
    EXPECT_EQ(plain.header("Content-Encoding"), "");

    // A video asked for by a Flash player page gets no-cache in place of the usual public caching.
    RawResponse mp4 = get("/files/clip.mp4", "Referer: http://h/player.swf\r\n");
    EXPECT_NE(mp4.header("Cache-Control").find("no-cache"), std::string::npos);
}

// Names that look harmless but lead to the settings file are refused in the
// program folder (extension allow-list) and in any other folder.
TEST_F(FileServerTest, LinksToSuiteFilesAreRefused) {
    fs::create_symlink(root / "Mosaro4.jqconfig", root / "x.html");
    fs::create_symlink(root / "Mosaro4.jqconfig", root / "clip.txt");
    writeFile(root / "y.html", "page");
    // y.html itself is a plain page; only its compressed sibling leads to the settings, so a check
    // of the requested name alone would miss it.
    fs::create_symlink(root / "Mosaro4.jqconfig", root / "y.html.gz");
    fs::create_symlink(root / "sub", root / "linked");
    // Also reachable as "linked/index.htm", where both the folder and the file in it are links.
    fs::create_symlink(root / "Mosaro4.jqconfig", root / "sub/index.htm");
    for (const char* path : {"/web/x.html", "/files/x.html", "/files/clip.txt", "/web/y.html?_z=1",
                             "/files/y.html?_z=1", "/files/linked/index.htm"}) {
        RawResponse r = get(path);
        // Either refusal is fine; what counts is that the text of the settings file does not
        // appear in the body.
        EXPECT_TRUE(r.status == 403 || r.status == 404) << path << ": " << r.statusLine;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << path;
    }
    // The counter-check: without "_z" the page is served, so the refusals above come from the link
    // targets.
    EXPECT_EQ(get("/web/y.html").body, "page");
}

TEST_F(FileServerTest, CorruptPictureGivesAnErrorAnswer) {
    // Starts with the marker bytes of a JPEG but has no usable picture data behind them, so it
    // passes for a picture until it is decoded.
    writeFile(root / "bad.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF") + std::string(300, '\x07'));
    // The "x" query asks for a resized picture, which needs decoding and so fails. The plain
    // request below sends the stored bytes without looking into them.
    EXPECT_NE(get("/files/bad.jpg?x=10").statusLine.find("500"), std::string::npos);
    EXPECT_EQ(get("/files/bad.jpg").body.size(), fs::file_size(root / "bad.jpg"));  // sent as stored
    EXPECT_TRUE(logged("Cannot resize /files/bad.jpg"));
}

TEST_F(FileServerTest, UnreadableFileIsForbidden) {
    // Permission bits do not stop root, so the file would be served and the test would fail for no
    // reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeFile(root / "locked.txt", "x");
    fs::permissions(root / "locked.txt", fs::perms::none);
    EXPECT_NE(get("/files/locked.txt").statusLine.find("403"), std::string::npos);
}

TEST(FileServerNames, SuiteFiles) {
    // The last part of the path decides, so a folder in front changes nothing. The extension
    // matters as well: "Mosaro4.jqconfig" is one of the suite's files, but "Mosaro4.mp4" and
    // "settings.json" are not.
    for (const char* name : {"Mosaro4", "a/MR4Help", "settings.key", "Mosaro4.jqconfig", "x/MR_Helper-1.log",
                             "usage.db3", "usagelogschema.sql"})
        EXPECT_TRUE(TFileServer::isSuiteFile(name)) << name;
    for (const char* name : {"index.html", "clip.mp4", "settings.json", "Mosaro4.mp4"})
        EXPECT_FALSE(TFileServer::isSuiteFile(name)) << name;
}

}  // namespace
