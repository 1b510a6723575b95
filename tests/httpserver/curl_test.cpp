// The server against the real curl on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "serverFixture.h"

using namespace mosaro;
using namespace mosaro::test;

namespace {

// stdout and stderr of a curl run; the arguments are fixed texts and numbers.
std::string runCurl(const std::string& args) {
    // The redirect folds stderr into the pipe, since curl writes its -v trace and its errors
    // there; -sS hides the progress meter but keeps the errors. The time limit turns a hanging
    // server into a failed expectation after 20 seconds.
    std::string cmd = "curl -sS --max-time 20 " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    // With no pipe the result is empty, so the caller's searches fail instead of the program.
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The shell's exit status is 0 only when curl was found and ran, so a machine without it skips the
// tests.
bool haveCurl() { return std::system("curl --version >/dev/null 2>&1") == 0; }

}  // namespace

TEST_F(WebserverTest, CurlSeesTheServerAndReusesTheConnection) {
    if (!haveCurl()) GTEST_SKIP() << "curl missing";
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    // Both URLs go to one curl process, because a connection can be reused only within a run.
    std::string v = runCurl("-v " + base + "/one " + base + "/two");
    EXPECT_NE(v.find("< Server: Ardentis/1.1"), std::string::npos) << v;
    EXPECT_NE(v.find("path=/one"), std::string::npos);
    EXPECT_NE(v.find("path=/two"), std::string::npos);
    EXPECT_NE(v.find("Re-using existing connection"), std::string::npos) << "HTTP/1.1 keeps the connection";

    // -I sends HEAD, so the length of 1234 must be announced without a body being produced for
    // curl.
    std::string head = runCurl("-I " + base + "/big?1234");
    EXPECT_NE(head.find("Content-Length: 1234"), std::string::npos) << head;
}

TEST_F(WebserverTest, CurlBodiesFormsAndXml) {
    if (!haveCurl()) GTEST_SKIP() << "curl missing";
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto dir = std::filesystem::temp_directory_path() / ("mosaro_curl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes both streams, which flushes them before curl opens the files.
        std::ofstream big(dir / "big.txt");
        big << "a=" << std::string(2 * 1024 * 1024, 'x');
        std::ofstream xml(dir / "doc.xml");
        xml << "<r><i/><i/><i/></r>";
    }
    // Above 1 MB curl asks with Expect: 100-continue and waits for the answer.
    std::string large =
        runCurl("-w '%{http_code}' -o /dev/null --data-binary @" + (dir / "big.txt").string() + " " + base + "/post");
    // The body goes to /dev/null, leaving just the final status code in the output; an interim 100
    // is not what http_code reports.
    EXPECT_EQ(large, "200");
    std::string xml =
        runCurl("-H 'Content-Type: text/xml' --data-binary @" + (dir / "doc.xml").string() + " " + base + "/xml");
    EXPECT_EQ(xml, "r:3");
    std::string form = runCurl("-F f=hello -F g=world " + base + "/form");
    EXPECT_NE(form.find("[f=hello][g=world]"), std::string::npos) << form;
    // The explicit header makes curl send chunks instead of a Content-Length.
    std::string chunked = runCurl("-H 'Transfer-Encoding: chunked' --data-binary 'a=1' " + base + "/chunk");
    EXPECT_NE(chunked.find("paramText=a=1"), std::string::npos) << chunked;
    std::filesystem::remove_all(dir);
}
