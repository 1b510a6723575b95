/*
 * Exercises a file stream through real files in temporary folders: buffered reading and seeking,
 * the open modes, refusals with their exact messages, whole-file reads and numbered temporary
 * files. Each test makes its own TempFolder first, and the streams work on paths inside it. The
 * helpers at the top turn a thrown exception into comparable text and look up a descriptor's flags
 * in /proc, which ties these tests to Linux. The last test moves its work into a child process and
 * gets the result back as an exit code.
 */
#include "fileStream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "exceptions.h"
#include "memoryStream.h"
#include "tempFolder.h"

using namespace mosaro;
using mosaro::testing::TempFolder;

namespace {

// Puts the class name and the message into one string, so a single comparison checks both. Only
// Exception and its subclasses are caught; another type passes through to the test framework.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return std::string(e.className()) + ": " + e.what();
    }
    return "no exception";
}

// The open flags of the descriptor that holds path, from /proc.
std::string openFlagsOf(const std::string& path) {
    // Each entry is a symbolic link to what the descriptor has open. Links are compared as text,
    // so the path must be absolute and spelled as the kernel reports it. A link that cannot be
    // read gives an empty path and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string() != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        // The fdinfo lines are pairs such as "flags:" and an octal number, so reading two words at
        // a time walks them line by line.
        std::string key, value;
        while (info >> key >> value)
            if (key == "flags:") return value;
    }
    return "";
}

bool closeOnExec(const std::string& path) {
    std::string flags = openFlagsOf(path);
    // The number is octal, hence base 8. The empty check comes first because stoul throws on an
    // empty string, so a path that is not open gives false.
    return !flags.empty() && (std::stoul(flags, nullptr, 8) & O_CLOEXEC) != 0;
}

}  // namespace

// Random reads, skips and seeks against a plain byte vector, crossing the
// 8192-byte read buffer in every direction.
TEST(FileStream, ReadAndSeekMatchAReferenceModel) {
    TempFolder tmp;
    // The fixed seed makes a failing sequence come out the same on the next run.
    std::mt19937 rng(20241027);
    // 50001 is no multiple of 8192: six full buffers take 49152 bytes and the last fill gets just
    // 849, so short fills are covered too.
    std::string data(50001, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::string path = tmp.write("model.bin", data);
    const int64_t size = static_cast<int64_t>(data.size());

    // Each round starts with a new stream on the same file, while the generator runs on, so the
    // rounds differ.
    for (int round = 0; round < 20; ++round) {
        auto s = TJQFileStream::CreateForReading(path);
        int64_t pos = 0;
        std::vector<char> buf(30000);
        for (int step = 0; step < 300; ++step) {
            int op = static_cast<int>(rng() % 5);
            if (op == 0 || op == 1) {
                // Small reads of up to 299 bytes mostly stay inside one buffer; large ones of up
                // to 19999 can span several. Both fit into buf.
                int64_t n = op == 0 ? rng() % 300 : rng() % 20000;
                int64_t got = s->read(buf.data(), n);
                // Past the end, size - pos is negative and the outer max makes it 0: at position
                // 50050, 50001 - 50050 = -49, so nothing is expected.
                int64_t want = std::max<int64_t>(0, std::min(n, size - pos));
                ASSERT_EQ(got, want) << "read " << n << " at " << pos;
                // substr throws when its start lies beyond the string, so the start is capped at
                // size for positions past the end.
                ASSERT_EQ(std::string(buf.data(), got), data.substr(std::min(pos, size), want));
                pos += got;
            } else if (op == 2) {
                int64_t k = static_cast<int64_t>(rng() % 20000) - 10000;
                // Keeps the model from going before the start: at 3000 a skip of -5000 becomes
                // -3000 and ends at 0.
                if (pos + k < 0) k = -pos;
                pos += k;
                ASSERT_EQ(s->skip(k), pos);
            } else if (op == 3) {
                // Targets reach up to 99 bytes past the end; such a position is accepted and
                // reported back as it is.
                pos = rng() % (size + 100);
                ASSERT_EQ(s->seekTo(pos), pos);
            } else {
                ASSERT_EQ(s->position(), pos);
                // The end is judged by position alone; no read has to fail first.
                ASSERT_EQ(s->eof(), pos >= size);
            }
        }
        ASSERT_EQ(s->seekEnd(), size);
    }
}

TEST(FileStream, CreateModeTable) {
    struct Row {
        int mode;
        bool exists;
        bool opens;
        std::string contentAfter;  // after writing "new"
    };
    // Read as rules: 0 creates and refuses an existing file, 1 creates or empties, 2 needs an
    // existing file and keeps its bytes, 3 creates or keeps, 4 needs an existing file and empties
    // it. Where bytes are kept, "new" overwrites the first three of "old-old", giving "new-old".
    const Row rows[] = {
        {0, false, true, "new"}, {0, true, false, "old-old"}, {1, false, true, "new"}, {1, true, true, "new"},
        {2, false, false, ""},   {2, true, true, "new-old"},  {4, false, false, ""},   {4, true, true, "new"},
        {3, false, true, "new"}, {3, true, true, "new-old"},
    };
    for (const Row& r : rows) {
        TempFolder tmp;
        std::string path = tmp.file("f.txt");
        if (r.exists) tmp.write("f.txt", "old-old");
        std::string label = "mode " + std::to_string(r.mode) + (r.exists ? " existing" : " missing");
        try {
            auto s = TJQFileStream::CreateForWriting(path, false, r.mode);
            EXPECT_TRUE(r.opens) << label;
            s->writeAnsi("new");
            EXPECT_EQ(s->getFileName(), path);
            EXPECT_TRUE(closeOnExec(path)) << label;
        } catch (const IOException& e) {
            EXPECT_FALSE(r.opens) << label;
            // rfind with start 0 can match only at the front, so this is a prefix test; the
            // system's reason after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Could not open file " + path + " for writing: ", 0), 0u) << e.what();
        }
        // The stream lived inside the try block and is already destroyed here. A refused open must
        // leave the old content untouched, as in mode 0 on an existing file.
        EXPECT_EQ(std::filesystem::exists(path) ? tmp.read("f.txt") : "", r.contentAfter) << label;
    }
}

TEST(FileStream, OpenFailuresAndRefusedFileKinds) {
    TempFolder tmp;
    std::string missing = tmp.file("none");
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForReading(missing); }),
              "IOException: Could not open file " + missing + " for reading: No such file or directory");
    // A FIFO would block an open or a read forever; a folder is no file.
    std::string fifo = tmp.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForReading(fifo); }),
              "IOException: Could not open file " + fifo + " for reading: Not a regular file");
    // Mode 3 accepts an existing entry, so the refusal here is due to the kind of file and not to
    // its existence.
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForWriting(fifo, false, 3); }),
              "IOException: Could not open file " + fifo + " for writing: Not a regular file");
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForReading(tmp.path().string()); }),
              "IOException: Could not open file " + tmp.path().string() + " for reading: Not a regular file");
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForReading("/dev/zero"); }),
              "IOException: Could not open file /dev/zero for reading: Not a regular file");
    // readFile gives an empty string for a file it cannot open, where the constructors throw.
    EXPECT_EQ(TJQFileStream::readFile(fifo), "");
}

TEST(FileStream, ForceDirectories) {
    TempFolder tmp;
    std::string path = tmp.file("a/b/c.txt");
    TJQFileStream::CreateForWriting(path, true, 1)->writeAnsi("x");
    EXPECT_EQ(tmp.read("a/b/c.txt"), "x");
    // Making folders implies that the file may be new, while mode 2 demands that it exists. The
    // pair is refused with a plain Exception, not an IOException.
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateForWriting(tmp.file("d/e"), true, 2); }),
              "Exception: Forcedirectories does not make sense in conjunction with create options that dictate "
              "that the file must exist");
    tmp.write("plain", "");
    // "plain" is a regular file, so no folder can be made below it.
    EXPECT_EQ(messageOf([&] {
                  TJQFileStream::CreateForWriting(tmp.file("plain/x/y"), true, 1);
              }).rfind("IOException: Could not force directories during createWriting: ", 0),
              0u);
}

TEST(FileStream, ClosedStreamRefusesEveryOperation) {
    TempFolder tmp;
    auto s = TJQFileStream::CreateForReading(tmp.write("f", "abc"));
    s->close();
    // Closing twice is allowed and does nothing more.
    s->close();
    EXPECT_TRUE(s->isClosed());
    const std::string closed = "Exception: Cannot operate on a closed JQFileStream";
    char c;
    EXPECT_EQ(messageOf([&] { s->read(&c, 1); }), closed);
    // This stream was opened for reading, yet the message is the one for a closed stream, so that
    // check comes first.
    EXPECT_EQ(messageOf([&] { s->write("x", 1); }), closed);
    EXPECT_EQ(messageOf([&] { s->size(); }), closed);
    EXPECT_EQ(messageOf([&] { s->position(); }), closed);
    EXPECT_EQ(messageOf([&] { s->readAll(); }), closed);
}

TEST(FileStream, WritesAfterBufferedReadsLandAtThePosition) {
    TempFolder tmp;
    std::string path = tmp.write("f", std::string(20000, '.'));
    auto s = TJQFileStream::CreateForWriting(path, false, 2);
    char buf[10];
    // Filling the read buffer can carry the descriptor far beyond byte 10. The next write must
    // still land at 10, the position the caller sees.
    ASSERT_EQ(s->read(buf, 10), 10);
    s->writeAnsi("XY");
    EXPECT_EQ(s->position(), 12);
    ASSERT_EQ(s->read(buf, 3), 3);
    s->seekEnd();
    s->writeAnsi("E");
    EXPECT_EQ(s->size(), 20001);
    // The stream stands at its end here, so readAll has to start from byte 0 to return the whole
    // file.
    std::string text = s->readAll();
    // The window covers bytes 8 to 13: two dots, "XY" at 10 and 11, two dots.
    EXPECT_EQ(text.substr(8, 6), "..XY..");
    EXPECT_EQ(text.back(), 'E');
}

TEST(FileStream, WholeFileReads) {
    TempFolder tmp;
    struct Row {
        std::string bytes;
        bool utf8;
        std::string text;
    };
    // With utf8 set, a leading byte order mark is dropped from the text and an invalid byte
    // becomes U+FFFD. Without it the bytes are UTF-16, low byte first: the units D83D and DE00
    // join into U+1F600, and the odd fifth byte is dropped. readFile returns the raw bytes in each
    // case, mark included.
    const Row rows[] = {
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         true, "caf\xC3\xA9"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xEF\xBB\xBF", true, ""},
        {"a\xFF"
         "b",
         true,
         "a\xEF\xBF\xBD"
         "b"},
        {std::string("c\0a\0\xE9\0", 6), false, "ca\xC3\xA9"},
        {std::string("\x3D\xD8\x00\xDE"
                     "x",
                     5),
         false, "\xF0\x9F\x98\x80"},
        {"", true, ""},
    };
    for (const Row& r : rows) {
        std::string path = tmp.write("t", r.bytes);
        EXPECT_EQ(TJQFileStream::readTextFile(path, r.utf8), r.text);
        EXPECT_EQ(TJQFileStream::readFile(path), r.bytes);
    }
    EXPECT_EQ(TJQFileStream::readTextFile(tmp.file("missing"), true), "");
    EXPECT_EQ(TJQFileStream::readFile(tmp.file("missing")), "");

    // A sparse file just over the limit is refused before anything is read.
    std::string huge = tmp.write("huge", "");
    ASSERT_EQ(truncate(huge.c_str(), 1000000001), 0);
    auto s = TJQFileStream::CreateForReading(huge);
    EXPECT_EQ(messageOf([&] { s->readAll(); }), "IOException: File too large to read into memory");
    // The refusal leaves the stream open and usable.
    EXPECT_EQ(s->size(), 1000000001);
}

TEST(FileStream, CreateTempNumbersTheName) {
    TempFolder tmp;
    tmp.write("jqupload-clip.mp4", "");
    tmp.write("jqupload-1clip.mp4", "");
    // The plain name and number 1 are taken, so the number 2 goes between prefix and suffix.
    auto t = TJQFileStream::CreateTemp(tmp.dir(), "jqupload-", "clip.mp4");
    EXPECT_EQ(t->getFileName(), tmp.file("jqupload-2clip.mp4"));
    EXPECT_EQ(t->size(), 0);
    EXPECT_TRUE(closeOnExec(t->getFileName()));
    struct stat st;
    ASSERT_EQ(stat(t->getFileName().c_str(), &st), 0);
    // The mask leaves only the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder is made when missing; a missing "/" is added.
    auto u = TJQFileStream::CreateTemp(tmp.file("sub/dir"), "p", ".s");
    EXPECT_EQ(u->getFileName(), tmp.file("sub/dir/p.s"));
}

TEST(FileStream, CreateTempFailsAtOnceUnlessTheNameExists) {
    TempFolder tmp;
    tmp.write("plain", "");
    // "plain" is a file, so another number could not help. The error comes at once and names the
    // first, unnumbered candidate.
    std::string name = tmp.file("plain/x") + "/jq-a";
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateTemp(tmp.file("plain/x") + "/", "jq-", "a"); }),
              "IOException: Could not open file " + name + " for writing: Not a directory");

    tmp.write("q", "");
    // Fills the unnumbered name and the numbers 1 to 1000, after which the search gives up.
    for (int n = 1; n <= 1000; ++n) tmp.write("q" + std::to_string(n), "");
    EXPECT_EQ(messageOf([&] { TJQFileStream::CreateTemp(tmp.dir(), "q", ""); }),
              "IOException: Could not get temp filename");
}

TEST(FileStream, CreateTempKeepsLongNamesWithinTheNameLimit) {
    TempFolder tmp;
    std::string suffix;
    for (int i = 0; i < 100; ++i) suffix += "\xC3\xA9";  // 200 bytes
    suffix += ".mp4";
    // The doubled suffix has 408 bytes, well above the usual limit of 255 for one name.
    auto t = TJQFileStream::CreateTemp(tmp.dir(), "jqupload-", suffix + suffix);
    std::string name = std::filesystem::path(t->getFileName()).filename().string();
    // Four spare bytes leave room for a number as high as 1000.
    EXPECT_LE(name.size() + 4, 255u);
    // The name is shortened by whole characters: the two-byte letter after the prefix and the one
    // before ".mp4" both stay complete.
    EXPECT_EQ(name.rfind("jqupload-\xC3\xA9", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 6), "\xC3\xA9.mp4");
}

TEST(FileStream, ReadingStreamIsCloseOnExecAndKeepsItsFlag) {
    TempFolder tmp;
    std::string path = tmp.write("f", "x");
    auto s = TJQFileStream::CreateForReading(path, 2, true);
    EXPECT_TRUE(s->utf8());
    EXPECT_TRUE(closeOnExec(path));
    EXPECT_EQ(openFlagsOf(path).empty(), false);
    // Opening with O_NONBLOCK is a way not to hang on a FIFO, but the flag must not remain on the
    // descriptor in use.
    EXPECT_EQ(std::stoul(openFlagsOf(path), nullptr, 8) & O_NONBLOCK, 0u);
}

TEST(FileStream, LoadFromFileSplitsAtCarriageReturns) {
    TempFolder tmp;
    // The existing entry shows that loading appends and does not clear the list.
    TStrList list{"first"};
    loadFromFile(list,
                 tmp.write("f",
                           "\xEF\xBB\xBF"
                           "a\r\nb\nc\rd"),
                 true);
    // Only a carriage return ends a line, and a line feed right after it is swallowed. A lone line
    // feed stays inside the text, as in "b\nc".
    EXPECT_EQ(list, (TStrList{"first", "a", "b\nc", "d"}));
    TStrList missing;
    loadFromFile(missing, tmp.file("none"), true);
    // A missing file reads as empty text, which still yields one empty line.
    EXPECT_EQ(missing, TStrList{""});
}

// A failed write reports the system's reason and leaves the position to the
// file itself. Run in a child, since the file-size limit is per process.
TEST(FileStream, FailedWriteReportsAndForgetsThePosition) {
    TempFolder tmp;
    std::string path = tmp.file("limited");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // that the stream can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit codes: 2 for no exception, 3 for a wrong message, 4 for a wrong position, 5 for an
        // unexpected exception. Test macros would record their failures only in the child's
        // memory.
        int code = 0;
        try {
            auto s = TJQFileStream::CreateForWriting(path, false, 1);
            try {
                // Of these 16 bytes the first 10 fit under the limit and are written; the rest
                // fails.
                s->writeAnsi("0123456789abcdef");
                code = 2;
            } catch (const IOException& e) {
                if (std::string(e.what()) != "Could not write file: File too large") code = 3;
            }
            if (code == 0 && s->position() != 10) code = 4;
        } catch (...) {
            code = 5;
        }
        // _exit skips destructors and exit handlers, so the child neither cleans up tmp under the
        // parent nor carries on with the test run.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tmp.read("limited"), "0123456789");
}
