/*
 * Checks how log files are listed, parsed, filtered, copied as text and cleared. Numbered lines go
 * through parseNumberedLogLine one at a time; readLogFile does this for a whole file and returns
 * the newest entry first. Files whose name starts with a digit are read in another, dated format.
 * One test lets the real TLogHandler write the file, which ties the reader to the writer's actual
 * layout.
 */
#include "logFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../utils/tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;
using L = TLogLevel;

// Fields are separated by tabs, and the level ends at the first colon, so later colons stay in the
// message. A line is dropped if its time has no seconds or its level is empty or unknown. Lines
// marked with "##" are system lines with level NONE, with or without a number in front.
TEST(LogFileReaderTest, NumberedLines) {
    struct Case {
        const char* line;
        bool kept;
        L level;
        bool system;
        const char* message;
        const char* time;
    } cases[] = {
        {"#12\t2024-01-31 13:45:07.123\tSTATUS:  Server started", true, L::STATUS, false, "Server started",
         "13:45:07.123"},
        {"#3\t2024-01-31 13:45:07\tWARNING:  no millis", true, L::WARNING, false, "no millis", "13:45:07.000"},
        {"## New month. Will write new lines to another log.", true, L::NONE, true,
         "New month. Will write new lines to another log.", ""},
        {"#7\t## Logging level set to: ALL", true, L::NONE, true, "Logging level set to: ALL", ""},
        {"#4\t2024-01-31 13:45:07.123\t\tcontinued", false, L::NONE, false, "", ""},
        {"#4\t2024-01-31 13:45\tSTATUS:  short date", false, L::NONE, false, "", ""},
        {"#4\t2024-01-31 13:45:07.123\tLOUD:  unknown level", false, L::NONE, false, "", ""},
        {"#4 2024-01-31 13:45:07.123 STATUS: no tabs", false, L::NONE, false, "", ""},
        {"   ", false, L::NONE, false, "", ""},
        {"#5\t2024-01-31 13:45:07.123\t fine :  with: colon  ", true, L::FINE, false, "with: colon", ""},
    };
    for (const Case& c : cases) {
        // The 4 is just a position passed in, which must come back as lineIndex; it is unrelated
        // to the number after the hash.
        std::optional<TLogEntry> e = parseNumberedLogLine(c.line, 4, {});
        ASSERT_EQ(e.has_value(), c.kept) << c.line;
        if (!e) continue;
        EXPECT_EQ(e->level, c.level) << c.line;
        EXPECT_EQ(e->system, c.system) << c.line;
        EXPECT_EQ(e->message, c.message) << c.line;
        EXPECT_EQ(e->lineIndex, 4);
        // An empty time in the table means the time is not compared, as for system lines, which
        // have none.
        if (*c.time) {
            EXPECT_EQ(logEntryTimeText(*e), c.time);
        }
    }
}

TEST(LogFileReaderTest, LevelMenuCaptions) {
    EXPECT_EQ(logLevelMenuCaption(L::ALL), "All");
    EXPECT_EQ(logLevelMenuCaption(L::WARNING), "Warning");
    EXPECT_EQ(logLevelMenuCaption(L::NONE), "None");
}

// The text matches in any case, so "package" finds "Package ADDED". The system line at index 1
// passes both the text and the level test in every case.
TEST(LogFileReaderTest, FilterAndMinimumLevel) {
    const char* lines[] = {"#1\t2024-01-31 13:45:07.123\tSTATUS:  Package ADDED", "## Maximum log lines reached.",
                           "#2\t2024-01-31 13:45:08.123\tWARNING:  disk low",
                           "#3\t2024-01-31 13:45:09.123\tFATAL:  package gone"};
    struct Case {
        TLogFilter filter;
        std::vector<int> kept;  // indexes of the lines above
    } cases[] = {
        {{"", L::ALL}, {0, 1, 2, 3}},
        {{"", L::WARNING}, {1, 2, 3}},
        {{"package", L::ALL}, {0, 1, 3}},
        {{"package", L::SEVERE}, {1, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int> kept;
        for (int i = 0; i < 4; ++i)
            if (parseNumberedLogLine(lines[i], i, c.filter)) kept.push_back(i);
        EXPECT_EQ(kept, c.kept) << c.filter.text << int(c.filter.minimum);
    }
}

TEST(LogFileReaderTest, ReadsWhatTheLogWritesNewestFirstAndCopiesRows) {
    TempFolder dir;
    auto* log = new TLogHandler();
    // Answers any error prompt of the log by itself, so the test cannot wait for a user.
    log->setErrorPrompter([](const std::string&, const std::string&, bool) { return true; });
    log->start(dir.dir(), 0, 0, "ALL", "MR_Test-", nullptr, 0);
    log->status("first line");
    log->warning("second\r\nline");
    // The log must be stopped before the file is read: that completes the file and adds the stop
    // line expected as the newest entry.
    log->stopAndFree(true, 5000);
    std::vector<TLogFile> files = listLogFiles(dir.dir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name.rfind("MR_Test-", 0), 0u);
    std::vector<TLogEntry> entries = readLogFile(files[0].path, {});
    std::vector<std::string> texts;
    for (const TLogEntry& e : entries)
        if (!e.system) texts.push_back(std::string(logLevelName(e.level)) + " " + e.message);
    // newest first: the stop line, then our two lines (the banner may come between)
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "STATUS Logging stopped");
    // The carriage return and the line feed each become one space, hence the two spaces; a message
    // thus stays on one line.
    auto second = std::find(texts.begin(), texts.end(), "WARNING second  line");
    auto first = std::find(texts.begin(), texts.end(), "STATUS first line");
    ASSERT_NE(first, texts.end());
    // The later message has the smaller position. This also fails when the warning is missing,
    // because the end iterator is not less than first.
    EXPECT_LT(second, first);

    // Its time stays unset, and the copied text then shows the zero date of 30/12/1899.
    TLogEntry system;
    system.system = true;
    system.message = "New month.";
    TLogEntry evening;
    evening.level = L::SEVERE;
    evening.message = "late ";
    evening.time = LocalUnixMillis(std::int64_t(1706737507) * 1000);  // 2024-01-31 21:45:07
    // Copied rows use day/month/year and a 12 hour clock, are joined by CR LF, and lose trailing
    // spaces, so "late " ends as "late".
    EXPECT_EQ(logCopyText({&system, &evening}),
              "30/12/1899 12:00 AM\t\tNONE\tNew month.\r\n31/01/2024 09:45 PM\t\tSEVERE\tlate");
}

TEST(LogFileReaderTest, FilesStartingWithADigitUseTheDatedFormat) {
    TempFolder dir;
    // The first line fits the dated format and the second the numbered one. Only the first may be
    // kept, as the file name alone decides the format.
    dir.write("2024-log.log", "01/31/24 13:45:07\tWARNING: dated line\n#1\t2024-01-31 13:45:07.123\tSTATUS:  x\n");
    std::vector<TLogEntry> entries = readLogFile(dir.file("2024-log.log"), {});
    ASSERT_EQ(entries.size(), 1u);
    // The space after the colon stays here, while the numbered format trims it.
    EXPECT_EQ(entries[0].message, " dated line");
    EXPECT_EQ(logEntryTimeText(entries[0]), "13:45:07.000");
}

TEST(LogFileReaderTest, ListingIsNewestFirstAndClearingSparesAFileStillWritten) {
    TempFolder dir;
    std::filesystem::create_directory(dir.file("helper"));
    dir.write("helper/inner.log", "");
    dir.write("notes.txt", "");
    dir.write("old.log", "");
    dir.write("new.log", "");
    dir.write("open.log", "");
    const auto now = std::filesystem::file_time_type::clock::now();
    // Times are set explicitly because files created in quick succession could share one. new.log
    // keeps its creation time and so stays the newest.
    std::filesystem::last_write_time(dir.file("old.log"), now - std::chrono::hours(2));
    std::filesystem::last_write_time(dir.file("open.log"), now - std::chrono::hours(1));
    std::vector<TLogFile> files = listLogFiles(dir.dir());
    std::vector<std::string> names;
    for (const TLogFile& f : files) names.push_back(f.name);
    // Names come without their extension. Other file types and logs in subfolders are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"new", "open", "old"}));

    // An open write descriptor marks the file as in use, so of the three listed files only two are
    // deleted.
    int fd = ::open(dir.file("open.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_EQ(clearLogFiles(files), 2);
    ::close(fd);
    EXPECT_TRUE(std::filesystem::exists(dir.file("open.log")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("old.log")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("helper/inner.log")));
}

}  // namespace
}  // namespace mosaro
