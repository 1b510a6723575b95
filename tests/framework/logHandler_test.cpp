#include "logHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace mosaro;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kTs = "2012-03-05 14:07:09.042";

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mosaro-logtest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        dir_ += "/logs/";
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!getenv("KEEP_LOG_TEST")) fs::remove_all(fs::path(dir_).parent_path().parent_path());
    }

    // A log on the shared test clock and free-space figure, answering boxes with Retry.
    TLogHandler* makeLog() {
        auto* log = new TLogHandler();
        log->setClock(clock_);
        log->setFreeSpaceQuery([this](const std::string&) { return freeBytes_.load(); });
        log->setErrorPrompter([this](const std::string& title, const std::string& text, bool goOn) {
            std::lock_guard g(lock_);
            prompts_.push_back(title + "|" + text + "|" + (goOn ? "retry" : "ok"));
            return true;
        });
        return log;
    }
    // The clock at a local wall-clock time.
    void setLocalTime(int year, int month, int day, int hour, int minute, int second, int millis) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        LocalUnixMillis local(static_cast<std::int64_t>(timegm(&tm)) * 1000 + millis);
        clock_.set(localUnixToUtcUnix(local));
    }
    void setMonth(int month) { setLocalTime(2012, month, 5, 14, 7, 9, 42); }
    // Waits until the writer has queued its banner, so later lines follow it.
    static void waitForBanner(TLogHandler* log) {
        for (int i = 0; i < 500 && log->getRecentLines(10, std::string(" run by ")).empty(); ++i)
            std::this_thread::sleep_for(5ms);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string content(const std::string& name) const {
        std::ifstream in(dir_ + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The lines of a file, without their CR LF; the banner's tail is cut to " run by".
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        std::string text = content(name);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            EXPECT_NE(end, std::string::npos) << "line without CR LF";
            if (end == std::string::npos) break;
            std::string line = text.substr(pos, end - pos);
            if (auto cut = line.find(" run by "); cut != std::string::npos) line = line.substr(0, cut + 7);
            out.push_back(line);
            pos = end + 2;
        }
        return out;
    }
    static std::string numbered(int n, const std::string& level, const std::string& msg) {
        return "#" + std::to_string(n) + "\t" + kTs + "\t" + level + ":  " + msg;
    }

    std::string dir_;
    std::mutex lock_;
    ManualClock clock_{localUnixToUtcUnix(LocalUnixMillis(1330956429042))};  // 2012-03-05 14:07:09.042 local
    std::atomic<std::int64_t> freeBytes_{-1};
    std::vector<std::string> prompts_;
};

}  // namespace

TEST_F(LogTest, ThresholdNoneStillWritesStatusLinesAndReportsSevere) {
    TLogHandler* log = makeLog();
    log->start(dir_, 1000000, 0, "none", "MR_Helper-", nullptr, 0);
    waitForBanner(log);
    log->warning("not written");
    log->severe("bad\r\nthing");
    log->statusLine("status\nline");
    log->stopAndFree(true, 5000);
    ASSERT_EQ(files(), std::vector<std::string>{"MR_Helper-2012-03-05_14.07.09.log"});
    EXPECT_EQ(lines(files()[0]), (std::vector<std::string>{
                                     numbered(1, "STATUS", "Logging level set to: NONE"),
                                     numbered(2, "STATUS", " v of  run by"),
                                     numbered(3, "STATUS", "status line"),
                                     numbered(4, "STATUS", "Logging stopped"),
                                 }));
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0],
              "Application Error|The application recovered from the following error:\r\n\r\nbad\r\nthing\r\n\r\n"
              "Click Cancel to quit the application, or Retry to continue.|retry");
}

TEST_F(LogTest, LineLimitStopsAfterNoticeAndResumesNextMonth) {
    TLogHandler* log = makeLog();
    log->start(dir_, 1000000, 3, "FINEST", "MR_T-", nullptr, 0);
    waitForBanner(log);
    log->warning("a");
    log->warning("b");
    log->warning("c");
    // The writer runs at idle priority: wait until it has taken "c" in March
    // (after the level line and the banner).
    for (int i = 0; i < 2000 && log->handledLineCount() < 5; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(log->handledLineCount(), 5);
    setMonth(4);
    log->warning("d");
    log->stopAndFree(true, 5000);
    ASSERT_EQ(files(),
              (std::vector<std::string>{"MR_T-2012-03-05_14.07.09.log", "MR_T-2012-03-05_14.07.09_part2.log"}));
    EXPECT_EQ(lines(files()[0]), (std::vector<std::string>{
                                     numbered(1, "STATUS", "Logging level set to: FINEST"),
                                     numbered(2, "STATUS", " v of  run by"),
                                     numbered(3, "WARNING", "a"),
                                     "## Maximum log lines reached. No more logs will be written.",
                                     numbered(4, "WARNING", "b"),
                                     "## New month. Will write new lines to another log.",
                                 }));
    auto part2 = lines(files()[1]);
    ASSERT_EQ(part2.size(), 3u);
    EXPECT_EQ(part2[0], "## This file is the continuation of an existing log.");
    // "c" was taken and dropped in March, so "d" is line 6
    EXPECT_EQ(part2[1], "#6\t2012-04-05 14:07:09.042\tWARNING:  d");
    EXPECT_EQ(part2[2], "#7\t2012-04-05 14:07:09.042\tSTATUS:  Logging stopped");
}

namespace {
// A log in instance slot 1, as a second single-instance program writes it.
class SlotLog : public TLogHandler {
protected:
    void openNextFile() override { openLogFile(1); }
};
}  // namespace

TEST_F(LogTest, SizeLimitOpensNumberedPartsWithOneStamp) {
    auto* log = new SlotLog();
    log->setClock(clock_);
    const std::int64_t maxSize = 120;
    log->start(dir_, maxSize, 0, "FINEST", "P-", nullptr, 0);
    waitForBanner(log);
    for (int i = 0; i < 4; ++i) log->warning("message number " + std::to_string(i));
    log->stopAndFree(true, 5000);
    auto names = files();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "P-2012-03-05_14.07.09_inst1.log");
    EXPECT_EQ(names[1], "P-2012-03-05_14.07.09_inst1_part2.log");
    EXPECT_EQ(names[2], "P-2012-03-05_14.07.09_inst1_part3.log");
    int expectedNumber = 1;
    for (size_t f = 0; f < names.size(); ++f) {
        auto ls = lines(names[f]);
        size_t first = 0, last = ls.size();
        if (f > 0) {
            ASSERT_FALSE(ls.empty());
            EXPECT_EQ(ls[0], "## This file is the continuation of an existing log.");
            first = 1;
        }
        if (f + 1 < names.size()) {
            ASSERT_FALSE(ls.empty());
            EXPECT_EQ(ls.back(), "## File has reached 120 byte limit. Will write new lines to another log.");
            last = ls.size() - 1;
        }
        std::int64_t counted = 0;
        for (size_t i = first; i < last; ++i) {
            EXPECT_EQ(ls[i].rfind("#" + std::to_string(expectedNumber++) + "\t", 0), 0u) << ls[i];
            counted += static_cast<std::int64_t>(content(names[f]).empty() ? 0 : ls[i].size() + 2);
        }
        // a line goes in while the count before it plus its length stays below
        // the maximum, and a new part takes its first line whatever its length
        EXPECT_TRUE(counted <= maxSize + 1 || last - first == 1) << names[f];
    }
    EXPECT_EQ(expectedNumber, 8);  // level line, banner, four messages, "Logging stopped"
}

TEST_F(LogTest, ExistingFileOfTheSameNameIsAppendedTo) {
    {
        std::ofstream old(dir_ + "A-2012-03-05_14.07.09.log", std::ios::binary);
        old << "earlier run\r\n";
    }
    TLogHandler* log = makeLog();
    log->start(dir_, 1000000, 0, "FINEST", "A-", nullptr, 0);
    log->stopAndFree(true, 5000);
    auto ls = lines("A-2012-03-05_14.07.09.log");
    ASSERT_GE(ls.size(), 2u);
    EXPECT_EQ(ls[0], "earlier run");
    EXPECT_EQ(ls[1], numbered(1, "STATUS", "Logging level set to: FINEST"));
}

TEST_F(LogTest, LowDiskStopsAtTheHundredthLine) {
    struct Case {
        std::int64_t freeBytes;  // against a minimum of 10 MB
        const char* notice;      // nullptr: the log goes on
    } cases[] = {
        {5000000, "## Log drive full (5M vs 10M). No more logs will be written."},
        {999999, "## Log drive full (0M vs 10M). No more logs will be written."},
        {0, "## Log drive full (0M vs 10M). No more logs will be written."},  // nothing free is full
        {-1, nullptr},                                                        // the query failed
        {10000000, nullptr},
    };
    for (const auto& c : cases) {
        freeBytes_ = c.freeBytes;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        TLogHandler* log = makeLog();
        log->start(dir_, 100000000, 0, "FINEST", "D-", nullptr, 10);
        waitForBanner(log);
        for (int i = 3; i <= 120; ++i) log->warning("line " + std::to_string(i));
        log->stopAndFree(true, 5000);
        auto ls = lines(files()[0]);
        if (c.notice) {
            ASSERT_EQ(ls.size(), 101u) << c.freeBytes;
            EXPECT_EQ(ls[99], numbered(100, "WARNING", "line 100"));
            EXPECT_EQ(ls[100], c.notice);
        } else {
            EXPECT_EQ(ls.size(), 121u) << c.freeBytes;
        }
    }
}

TEST_F(LogTest, MissingFolderIsAnnouncedAndCreated) {
    const std::string nested = dir_ + "deeper/still/";
    TLogHandler* log = makeLog();
    log->start(nested, 1000000, 0, "FINEST", "N-", nullptr, 0);
    log->stopAndFree(true, 5000);
    auto ls = lines("deeper/still/N-2012-03-05_14.07.09.log");
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls[0], numbered(1, "STATUS", "Log directory " + nested + " doesn't exist: will create."));
}

TEST_F(LogTest, UnwritableFolderShowsTheStartErrorAndGoesOn) {
    fs::path blocker = dir_ + "file";
    std::ofstream(blocker) << "x";
    TLogHandler* log = makeLog();
    log->start(blocker.string() + "/sub", 1000000, 0, "FINEST", "X-", nullptr, 0);
    EXPECT_TRUE(log->isStopped());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].find("Logging cannot start. Please ensure the application has permissions to write to its "
                               "logs folder."),
              std::string::npos);
    log->warning("still accepted");
    EXPECT_NE(log->getRecentLines(1).find("still accepted"), std::string::npos);
    log->stopAndFree(true, 5000);
}

TEST(LogLevelTest, ParseTrimsAndUpperCases) {
    EXPECT_EQ(parseLogLevel(" fine "), TLogLevel::FINE);
    EXPECT_EQ(parseLogLevel("NONE"), TLogLevel::NONE);
    EXPECT_EQ(parseLogLevel("all"), TLogLevel::ALL);
    try {
        parseLogLevel(" verbose ");
        FAIL();
    } catch (const ELogLevelError& e) {
        EXPECT_STREQ(e.what(), "Unknown loglevel: VERBOSE");
        EXPECT_STREQ(e.className(), "ELogLevelError");
    }
}

TEST_F(LogTest, ExceptionLinesNameTheClassUnlessItIsTheBase) {
    TLogHandler* log = makeLog();  // never started: lines stay in the queue
    log->warningException(Exception("plain"), "ctx");
    log->warningException(IOException("disk"), "ctx");
    log->warningException(std::runtime_error("std"), "ctx");
    auto recent = log->getRecentLines(3);
    EXPECT_EQ(recent, kTs + "\tWARNING:  ctx: std::runtime_error: std\r\n" + kTs +
                          "\tWARNING:  ctx: IOException: disk\r\n" + kTs + "\tWARNING:  ctx: plain\r\n");

    log->severeException(IOException("gone"), "ctx");
    auto two = log->getRecentLines(2);
    EXPECT_EQ(two.rfind(kTs + "\tSEVERE:  ctx: IOException: gone\r\n", 0), 0u);
    EXPECT_NE(two.find("\tSEVERE:  IOException: gone. Support information: 0000000000000000:"), std::string::npos);
    EXPECT_NE(two.find("::["), std::string::npos);  // no fault text, then the call stack
    EXPECT_EQ(prompts_.size(), 2u);                 // each SEVERE line reaches a person
    log->stopAndFree(true, 1000);
}

TEST_F(LogTest, RecentLinesKeepTheNewestFiveHundred) {
    TLogHandler* log = makeLog();
    for (int i = 1; i <= 600; ++i) log->warning("entry " + std::to_string(i));
    std::string all = log->getRecentLines(1000);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 500);
    EXPECT_EQ(all.rfind(kTs + "\tWARNING:  entry 600\r\n", 0), 0u);
    EXPECT_NE(all.find("entry 101\r\n"), std::string::npos);
    EXPECT_EQ(all.find("entry 100\r\n"), std::string::npos);
    EXPECT_EQ(log->getRecentLines(2, std::string("ENTRY 59")),
              kTs + "\tWARNING:  entry 599\r\n" + kTs + "\tWARNING:  entry 598\r\n");
    EXPECT_EQ(log->getRecentLines(5, std::string("no such text")), "");
    log->stopAndFree(true, 1000);
}

TEST_F(LogTest, FatalEndsTheProcessWithExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
    EXPECT_EXIT(
        {
            TLogHandler* log = makeLog();
            log->start(dir_, 1000000, 0, "FINEST", "F-", nullptr, 0);
            log->fatal("the end");
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    // the child wrote its line before it ended
    auto names = files();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(content(names[0]).find("\tFATAL:  the end\r\n"), std::string::npos);
}

TEST(LogAccessTest, UsingTheLogBeforeItExistsRaises) {
    if (hasLog()) GTEST_SKIP() << "a log exists in this process already";
    try {
        getLog();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Log not initialised");
    }
}

namespace {
class ThrowingThread : public TManagedThread {
protected:
    void execute() override { throw IOException("boom"); }
};
}  // namespace

TEST_F(LogTest, UnhandledExceptionsAndFatalSignalsReachTheProcessLog) {
    if (hasLog()) GTEST_SKIP() << "a log exists in this process already";
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            TLogHandler* log = makeLog();  // the first log: the process log
            log->start(dir_, 1000000, 0, "FINEST", "U-", nullptr, 0);
            log->hookUnhandledExceptions();
            auto* thread = new ThrowingThread();
            thread->start();
            thread->waitFor(5000);
            thread->stopAndFree(true, 5000);
            for (int i = 0; i < 500 && prompts_.empty(); ++i) std::this_thread::sleep_for(5ms);
            log->warning("prompted: " + (prompts_.empty() ? std::string("nothing") : prompts_[0]));
            log->stopAndFree(true, 5000);
            raise(SIGSEGV);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "Fatal signal 11");
    auto names = files();
    ASSERT_EQ(names.size(), 1u);
    const std::string text = content(names[0]);
    EXPECT_NE(text.find("\tWARNING:  IOException: boom. Support information: 0000000000000000:"), std::string::npos);
    EXPECT_NE(text.find("prompted: Application Error|The application recovered from an error, details of which have "
                        "been written to the program log.    Click Cancel to quit the application, or Retry to "
                        "continue.|retry"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n## Fatal signal 11. Call stack follows.\r\n"), std::string::npos);
}

// A write that fails half-way (the file may not grow) leaves only whole
// lines, and the stop is told once on stderr, as the file cannot take it.
TEST_F(LogTest, FailedWriteStopsAtALineBoundaryAndSaysSo) {
    TBaseLogHandler* log = new TBaseLogHandler();
    log->start(dir_, 0, 0, false, "F-", 0);
    log->queueLine("first line");
    for (int i = 0; i < 500 && log->handledLineCount() < 1; ++i) std::this_thread::sleep_for(5ms);
    const std::string path = log->currentFilePath();
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = fs::file_size(path) + 150;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) log->queueLine(std::string(100, char('a' + i)));
    for (int i = 0; i < 500 && log->handledLineCount() < 6; ++i) std::this_thread::sleep_for(5ms);
    log->stopAndFree(true, 5000);
    std::string err = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    std::string text = content(fs::path(path).filename().string());
    EXPECT_EQ(text, "first line\r\n" + std::string(100, 'a') + "\r\n");
    EXPECT_NE(err.find("Log " + path + " stopped: "), std::string::npos) << err;
    EXPECT_EQ(err.find("stopped", err.find("stopped") + 1), std::string::npos) << "told once: " << err;
}

// Lines the full queue dropped are counted in a status line once it drains,
// and every line written stays whole.
TEST_F(LogTest, DroppedLinesAreCountedWhenTheQueueDrains) {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    TBaseLogHandler* log = new TBaseLogHandler();
    // The writer is held in its first free-space check while the queue fills.
    log->setFreeSpaceQuery([&](const std::string&) {
        std::unique_lock g(m);
        cv.wait(g, [&] { return released; });
        return std::int64_t(-1);
    });
    log->start(dir_, 0, 0, false, "Q-", 0);
    const int total = 2000;
    log->queueLine("line 0");
    for (int i = 0; i < 500 && log->getRecentLines(1).empty(); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // the writer took line 0 and waits in the check
    for (int i = 1; i < total; ++i) log->queueLine("line " + std::to_string(i));
    {
        std::lock_guard g(m);
        released = true;
    }
    cv.notify_all();
    for (int i = 0; i < 1000 && log->handledLineCount() < 502; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    const std::string name = fs::path(log->currentFilePath()).filename().string();
    log->stopAndFree(true, 5000);

    auto ls = lines(name);
    ASSERT_FALSE(ls.empty());
    int written = 0, dropped = -1;
    for (const auto& l : ls) {
        if (l.rfind("line ", 0) == 0) {
            ++written;
        } else {
            EXPECT_EQ(dropped, -1) << "one status line: " << l;
            ASSERT_EQ(l.rfind("## ", 0), 0u) << l;
            EXPECT_NE(l.find(" lines were dropped: the log queue was full."), std::string::npos) << l;
            dropped = std::stoi(l.substr(3));
        }
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(written + dropped, total);
    EXPECT_EQ(ls.back().rfind("## ", 0), 0u) << "told once the queue drained";
}
