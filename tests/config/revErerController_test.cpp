#include "revErerController.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "syncFixture.h"

namespace mosaro {
namespace {

using testing::CountingListener;
using testing::SyncFixture;

// Adds nothing to the fixture and serves to give these tests a suite name of their own.
class SyncControllerTest : public SyncFixture {};

TEST_F(SyncControllerTest, RunsPresentProfilesAndNamesMissingOnes) {
    // Two profiles are named but only SiteA gets a file, so the run must carry on past the missing
    // SiteB.
    writeSettings("SiteA|SiteB", vrxRoot());
    writeProfile("SiteA", "quick");
    CountingListener listener;
    TREVErerController controller(&listener, programDir());
    // A child process inherits such a socket through exec unless the code starting the tool closes
    // it. The tool lists its descriptors, and that list must show no socket.
    int leaky = ::socket(AF_INET, SOCK_DGRAM, 0);  // opened without close-on-exec
    EXPECT_TRUE(controller.startSync(true, false));
    ASSERT_TRUE(pumpUntil([&] { return listener.notices == 1; }));
    ::close(leaky);
    // The script writes one argument per line and replaces the file on every run, so the later
    // comparison sees the second run alone. The first flag of startSync gives /QUIET, the second
    // /DEBUG /INIT.
    EXPECT_EQ(dataFile("calls-SiteA.txt"), "SiteA\n/REVERERDATA:" + dataDir() + "\n/QUIET\n");
    EXPECT_EQ(dataFile("fds-SiteA.txt").find("socket:"), std::string::npos) << dataFile("fds-SiteA.txt");
    EXPECT_FALSE(dataFileExists("calls-SiteB.txt"));
    EXPECT_TRUE(
        logged("Skipping FTP sync as \"" + dataDir() + "SiteB.ini\" missing. Please run the configuration program"));
    // The count is of names in the setting, so the missing SiteB is included.
    EXPECT_TRUE(logged("There are 2 defined profile files"));
    EXPECT_TRUE(std::filesystem::is_directory(vrxRoot() + "tmp"));
    EXPECT_FALSE(controller.isRunning());
    EXPECT_TRUE(controller.startSync(false, true));  // the ended run no longer blocks a new one
    ASSERT_TRUE(pumpUntil([&] { return listener.notices == 2; }));
    EXPECT_EQ(dataFile("calls-SiteA.txt"), "SiteA\n/REVERERDATA:" + dataDir() + "\n/DEBUG\n/INIT\n");
}

TEST_F(SyncControllerTest, StopEndsToolAndItsChildrenAndLaterProfiles) {
    writeSettings("SiteA|SiteB", vrxRoot());
    writeProfile("SiteA", "sleep");
    writeProfile("SiteB", "quick");
    CountingListener listener;
    // Held by pointer so that the test can choose the moment of destruction, which is when the run
    // is joined.
    auto controller = std::make_unique<TREVErerController>(&listener, programDir());
    ASSERT_TRUE(controller->startSync(true, false));
    // The script writes the child's pid file before its own, so once the tool's file exists the
    // child's is complete.
    ASSERT_TRUE(pumpUntil([&] { return dataFileExists("tool-SiteA.pid"); }));
    pid_t tool = pidFrom("tool-SiteA.pid");
    pid_t child = pidFrom("child-SiteA.pid");
    EXPECT_TRUE(controller->isRunning());
    // While a run is active a second start is refused with false and a log line, and the active
    // run goes on.
    EXPECT_FALSE(controller->startSync(true, false));
    EXPECT_TRUE(logged("FTP Sync thread already running at last poll interval, skipping"));
    controller->stopSync();
    // The controller counts as idle as soon as stopSync returns, although the run itself may still
    // be winding down until it is joined.
    EXPECT_FALSE(controller->isRunning());
    controller.reset();  // joins the run
    EXPECT_FALSE(processAlive(tool));
    // The sleeping child belongs to the tool and not to this process, so the join says nothing
    // about it and its end has to be polled for.
    EXPECT_TRUE(ends(child));
    EXPECT_FALSE(dataFileExists("calls-SiteB.txt"));
    std::vector<std::string> lines = logMessages();
    // A message that was not logged gets the index lines.size(). The three comparisons form a
    // chain that ends below that size, so they prove that all three messages are present as well
    // as in order.
    auto at = [&](const std::string& m) { return std::find(lines.begin(), lines.end(), m) - lines.begin(); };
    EXPECT_LT(at("Stopping FTP sync thread"), at("Terminated syncer process"));
    EXPECT_LT(at("Terminated syncer process"), at("Leaving FTP sync thread"));
    EXPECT_LT(at("Leaving FTP sync thread"), static_cast<long>(lines.size()));
}

TEST_F(SyncControllerTest, DestroyDuringRunEndsTheTool) {
    writeSettings("SiteA", vrxRoot());
    writeProfile("SiteA", "sleep");
    CountingListener listener;
    auto controller = std::make_unique<TREVErerController>(&listener, programDir());
    ASSERT_TRUE(controller->startSync(true, false));
    ASSERT_TRUE(pumpUntil([&] { return dataFileExists("tool-SiteA.pid"); }));
    // There is no stopSync before this, so destruction alone has to end the tool and its child.
    controller.reset();
    EXPECT_FALSE(processAlive(pidFrom("tool-SiteA.pid")));
    EXPECT_TRUE(ends(pidFrom("child-SiteA.pid")));
    EXPECT_EQ(listener.notices, 0);  // no notice reaches a destroyed controller's listener
}

TEST_F(SyncControllerTest, LateNoticeOfAStoppedRunLeavesTheNewRunAlone) {
    writeSettings("SiteA", vrxRoot());
    writeProfile("SiteA", "sleep");
    CountingListener listener;
    TREVErerController controller(&listener, programDir());
    ASSERT_TRUE(controller.startSync(true, false));
    ASSERT_TRUE(pumpUntil([&] { return dataFileExists("tool-SiteA.pid"); }));
    pid_t first = pidFrom("tool-SiteA.pid");
    controller.stopSync();
    ASSERT_TRUE(controller.startSync(true, false));  // same tick, as the cap does it
    // Waits for two things: the notice of the stopped run has arrived, and the new tool has
    // replaced the pid file. Only then does a running controller show that the old notice did not
    // clear the new run.
    ASSERT_TRUE(pumpUntil([&] { return listener.notices == 1 && pidFrom("tool-SiteA.pid") != first; }));
    EXPECT_TRUE(controller.isRunning());
    EXPECT_FALSE(controller.startSync(true, false));
}

TEST_F(SyncControllerTest, OutputNeverBlocksAndFailuresAreReported) {
    writeSettings("SiteA|SiteB", vrxRoot());
    // The tool writes 1 MB, more than a Linux pipe holds by default, so it would hang if its
    // output went to a pipe that nobody reads.
    writeProfile("SiteA", "flood");
    writeProfile("SiteB", "fail");
    CountingListener listener;
    TREVErerController controller(&listener, programDir());
    ASSERT_TRUE(controller.startSync(true, false));
    // One notice stands for the whole run, so both profiles have been handled by now.
    ASSERT_TRUE(pumpUntil([&] { return listener.notices == 1; }));
    EXPECT_EQ(std::filesystem::file_size(dataDir() + "logs/sync/ftpsync-output.txt"), 0u);  // SiteB's run replaced it
    EXPECT_TRUE(logged("The FTP sync tool ended with exit code 3"));
}

TEST_F(SyncControllerTest, TempFolderThatCannotBeMadeStartsNoRun) {
    // No folder can be created below a regular file, whatever rights the user has, so making the
    // tmp folder under this root must fail.
    root_.write("blocker", "a file where the content root should be");
    writeSettings("SiteA", root_.file("blocker") + "/");
    writeProfile("SiteA", "quick");
    CountingListener listener;
    TREVErerController controller(&listener, programDir());
    EXPECT_ANY_THROW(controller.startSync(true, false));
    EXPECT_FALSE(controller.isRunning());
    // The exception has to come before the thread is created, or a failed start would leave a run
    // behind.
    EXPECT_FALSE(logged("Created a new FTP Sync thread"));
}

}  // namespace
}  // namespace mosaro
