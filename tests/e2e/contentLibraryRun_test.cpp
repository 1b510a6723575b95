// The content library inside a running service: packages added, changed,
// moved and deleted under the content folder reach the package map and the
// TOC store.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the file is complete on
// return. The timestamp is fixed: rewriting with "a2" instead of "a" changes just the pid and
// makes the file one byte longer.
void writePackage(const fs::path& file, const std::string& pid) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"" << pid
                                          << "\" length=\"10\"><lastmodified timestamp=\"1356000000000\"/></video>";
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each change waits for its trace in the log before the next one is made, so that a line can be
// tied to the step that caused it.
TEST(ContentLibraryRun, PackageChangesReachTheTocsOfARunningService) {
    ServiceInstallation inst;
    inst.writeSettings("[Log]\nLogLevel=FINER\n");
    const fs::path content = inst.root / "content";
    writePackage(content / "Inbox" / "a.xml", "a");

    const pid_t pid = inst.launch({});
    ASSERT_TRUE(inst.waitForLog("Read xml: Inbox\\a.xml")) << inst.logText() << inst.stderrText();
    ASSERT_TRUE(inst.waitForLog(": Inbox")) << inst.logText();  // the folder's text in the store

    writePackage(content / "Inbox" / "b.xml", "b");
    EXPECT_TRUE(inst.waitForLog("Read xml: Inbox\\b.xml")) << inst.logText();
    writePackage(content / "Inbox" / "a.xml", "a2");
    EXPECT_TRUE(inst.waitForLog("Read xml: Inbox\\a.xml", std::chrono::seconds(1)));
    // The first read already left this line in the log, so the second one shows only in the count.
    // The loop allows 200 x 100 ms, about 20 s.
    for (int i = 0; i < 200 && occurrences(inst.logText(), "Read xml: Inbox\\a.xml") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(occurrences(inst.logText(), "Read xml: Inbox\\a.xml"), 2) << inst.logText();

    // One rename moves both packages, so the log has to show the old paths leaving and the new
    // ones being read.
    fs::rename(content / "Inbox", content / "Archive");
    EXPECT_TRUE(inst.waitForLog("removed file: Inbox\\a.xml")) << inst.logText();
    EXPECT_TRUE(inst.waitForLog("Read xml: Archive\\b.xml")) << inst.logText();
    EXPECT_TRUE(inst.waitForLog(": Archive")) << inst.logText();

    fs::remove_all(content / "Archive");
    EXPECT_TRUE(inst.waitForLog("removed file: Archive\\b.xml")) << inst.logText();

    ::kill(pid, SIGTERM);
    EXPECT_EQ(inst.waitForExit(pid), 0) << inst.stderrText();
    EXPECT_NE(inst.logText().find("*** SERVICE STOPPED ***"), std::string::npos) << inst.logText();
}

}  // namespace
}  // namespace mosaro::e2e
