/*
 * Runs real shell children through TRunAndWaitThread and checks the collected output, the exit
 * code, the failure texts and that no process stays behind. runToEnd serves runs that end by
 * themselves, by time-out or by the output callback, whose return value decides whether the run
 * goes on. stoppedRun cuts a run short from outside and gets its result through a notifiable. The
 * process checks read /proc, so they need Linux.
 */
#include "runAndWait.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace mosaro;

namespace {

struct RunEnd {
    TThreadResult result;
    int exitCode;
};

// Runs to the end; the thread is freed after.
RunEnd runToEnd(std::vector<std::string> argv, int timeoutMs = 0, TRunAndWaitThread::OutputCallback output = nullptr) {
    // A timeoutMs of 0 sets no limit.
    auto* t = new TRunAndWaitThread(std::move(argv), timeoutMs);
    t->setCallbacks(nullptr, std::move(output));
    t->start();
    // 0 waits without a limit here, whereas a TEvent wait of 0 only polls.
    t->waitFor(0);
    // Copied while the thread object exists; stopAndFree deletes it on the next line.
    RunEnd r{t->getResult(), t->exitCode()};
    t->stopAndFree(true, 0);
    return r;
}

// The script is one argument to -c, so the shell itself handles redirections, & and variables in
// it.
std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// A process that ended but was not reaped yet (a zombie) counts as gone:
// an orphan is reaped by whoever adopted it, on its own time.
bool processExists(pid_t pid) {
    // For a process that is gone the file does not open, text stays empty and the result is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself contain spaces or ')', so the last one is searched. In
    // "42 (sh) S 1" it is at 6, and the state letter at 8.
    auto paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// Unlike processExists this also counts a zombie, whose entry stays until it is reaped.
bool processEntryExists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Keeps a copy of the result, because stopAndFree deletes the thread before anyone could ask it.
struct ResultKeeper : IThreadNotifiable {
    void threadFinished(TBaseManagedThread*, const TThreadResult& r) override { result = r; }
    TThreadResult result;
};

// Started, stopped once the child wrote its first line to stderr (a pid),
// freed by the stop; the result as the thread reported it.
TThreadResult stoppedRun(std::vector<std::string> argv, pid_t* firstLinePid) {
    ResultKeeper keeper;
    std::atomic<pid_t> seen{0};
    auto* t = new TRunAndWaitThread(std::move(argv), 0, systemClock(), &keeper);
    t->setCallbacks(nullptr, [&](std::string&, std::string& err, std::string&, double&) {
        // Waits for the line end, since a partial read could cut the pid short.
        if (!seen && err.find('\n') != std::string::npos) seen = pid_t(std::stoi(err));
        return true;
    });
    t->start();
    while (!seen) ::usleep(10000);
    *firstLinePid = seen;
    // Waits for the end, so the callback no longer uses seen and the keeper's result is complete.
    t->stopAndFree(true, 10000);
    return keeper.result;
}

TEST(RunAndWait, CollectsBothStreamsWhateverTheExitCode) {
    struct Case {
        const char* script;
        const char* out;
        const char* err;
        int code;
    } cases[] = {
        {"echo oops >&2; exit 1", "", "oops\n", 1},
        {"printf abc; printf def >&2", "abc", "def", 0},
        // Written at the very end: the extra pass still collects it.
        {"sleep 0.3; printf late; printf later >&2", "late", "later", 0},
    };
    for (const Case& c : cases) {
        RunEnd r = runToEnd(sh(c.script));
        // Success means that the program ran to its end. Exit code 1 does not make it a failure
        // and is reported separately.
        EXPECT_TRUE(r.result.success) << c.script;
        EXPECT_EQ(r.result.message, c.out) << c.script;
        EXPECT_EQ(r.result.detail, c.err) << c.script;
        EXPECT_EQ(r.exitCode, c.code) << c.script;
    }
}

TEST(RunAndWait, AProgramThatCannotStartIsAFailure) {
    RunEnd r = runToEnd({"/nonexistent/jqvc", "-i", "x"});
    EXPECT_FALSE(r.result.success);
    // The text names the program without its arguments and adds the system's reason.
    EXPECT_EQ(r.result.message, "Could not start /nonexistent/jqvc: No such file or directory");
    EXPECT_EQ(r.result.detail, "");
}

TEST(RunAndWait, TimeOutAbortAndStopEndTheWholeGroup) {
    // The shell's background sleep is a grandchild: it must end too.
    const std::string script = "sleep 60 & echo $! >&2; wait";
    auto grandchildOf = [](const std::string& err) { return pid_t(std::stoi(err)); };

    pid_t grandchild = 0;
    // The script prints the pid of its background sleep, then waits. 300 ms leave time to read
    // that line before the limit strikes.
    RunEnd timedOut = runToEnd(sh(script), 300, [&](std::string&, std::string& err, std::string&, double&) {
        if (!grandchild && err.find('\n') != std::string::npos) grandchild = grandchildOf(err);
        return true;
    });
    EXPECT_FALSE(timedOut.result.success);
    EXPECT_EQ(timedOut.result.message, "Timed out");
    EXPECT_EQ(timedOut.result.detail, "Interrupted");
    ASSERT_GT(grandchild, 0);
    // No polling: the grandchild must already be gone when the run is reported as over.
    EXPECT_FALSE(processExists(grandchild));

    // The child prints nothing, so the callback must be called without output too, or the abort
    // would never come.
    RunEnd aborted =
        runToEnd(sh("sleep 60"), 0, [](std::string&, std::string&, std::string&, double&) { return false; });
    EXPECT_FALSE(aborted.result.success);
    EXPECT_EQ(aborted.result.message, "Aborted");

    EXPECT_EQ(stoppedRun(sh(script), &grandchild).message, "sleep interrupted");
    ASSERT_GT(grandchild, 0);
    EXPECT_FALSE(processExists(grandchild));
}

TEST(RunAndWait, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Far more than a pipe holds: the child would block in its write unless both streams are
    // emptied while it runs.
    RunEnd r = runToEnd(sh("head -c 5000000 /dev/zero; head -c 5000000 /dev/zero >&2"));
    EXPECT_TRUE(r.result.success);
    EXPECT_EQ(r.result.message.size(), 5000000u);
    EXPECT_EQ(r.result.detail.size(), 5000000u);
}

TEST(RunAndWait, TheChildHoldsOnlyItsStandardDescriptorsAndNoZombieStays) {
    int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec on purpose
    // Below 3 it would pass for a standard descriptor, and the check further down would prove
    // nothing.
    ASSERT_GE(leaked, 3);
    RunEnd r = runToEnd(sh("ls /proc/self/fd; echo $$ >&2"));
    ::close(leaked);
    // ls's own directory descriptor shows as well; nothing else beyond 0..2.
    std::vector<std::string> fds;
    // Takes one entry per line end: "0\n1\n2\n" gives three.
    for (std::size_t at = 0, nl; (nl = r.result.message.find('\n', at)) != std::string::npos; at = nl + 1)
        fds.push_back(r.result.message.substr(at, nl - at));
    ASSERT_GE(fds.size(), 3u);
    EXPECT_EQ(fds[0], "0");
    EXPECT_EQ(fds[1], "1");
    EXPECT_EQ(fds[2], "2");
    // 0, 1, 2 and the one ls opens make four; an inherited descriptor would be a fifth.
    EXPECT_LE(fds.size(), 4u) << r.result.message;
    // $$ is the shell's own pid, so this is the direct child, which the thread itself has to reap.
    pid_t child = pid_t(std::stoi(r.result.detail));
    EXPECT_FALSE(processEntryExists(child)) << "not reaped";
}

TEST(RunAndWait, ProgressFollowsTheFractionTheCallbackSets) {
    std::vector<int> percents;
    auto* t = new TRunAndWaitThread(sh("echo 25; sleep 0.2; echo 50"), 0);
    t->setCallbacks([&](const std::string& message, int percent) { percents.push_back(percent), (void)message; },
                    [](std::string& out, std::string&, std::string& message, double& fraction) {
                        // 50 is tested first, so text that holds both numbers counts as the later
                        // step.
                        if (out.find("50") != std::string::npos)
                            fraction = 0.5;
                        else if (out.find("25") != std::string::npos)
                            fraction = 0.259;
                        message = "Working";
                        return true;
                    });
    t->start();
    t->waitFor(0);
    EXPECT_EQ(t->message(), "Working");
    t->stopAndFree(true, 0);
    // 0.259 becomes 25, so the percentage is cut, not rounded. The exact match also rules out
    // repeated notices.
    EXPECT_EQ(percents, (std::vector<int>{25, 50}));
}

TEST(RunAndWait, CommandLineTextQuotesWhatNeedsIt) {
    // A space calls for quotes, and an empty argument becomes a pair of quotes so that it stays
    // visible. Plain arguments stay as they are.
    EXPECT_EQ(joinCommandLine({"/opt/jqvc", "-i", "/tmp/a b.mp4", ""}), "/opt/jqvc -i \"/tmp/a b.mp4\" \"\"");
}

}  // namespace
