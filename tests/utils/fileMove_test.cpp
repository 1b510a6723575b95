/*
 * Checks moving a file so that it takes on the access rights of its new folder, and reading the
 * free space of a disk. The tests work in real temporary folders and set up access lists with
 * setfacl, then read the results back with getfacl and stat. moveFileResetAcl reports through its
 * return value, 0 or an errno code, while freeDiskSpaceMB throws. Tests that need a second file
 * system or a special group skip themselves where the machine has none.
 */
#include "fileMove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "commandOutput.h"
#include "win32Error.h"

using namespace mosaro;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    // mkdtemp fills in the X characters and creates the folder. If it fails path_ stays empty,
    // which ok() reports and the destructor respects.
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        std::string tmpl = (base / "fileMove-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        // With an error code remove_all does not throw, which a destructor must not do.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    bool ok() const { return !path_.empty(); }
    std::string path(const std::string& name = "") const { return name.empty() ? path_ : path_ + "/" + name; }

private:
    std::string path_;
};

// Error output is mixed into the result, so a failing tool shows up in the text a test compares.
std::string run(const std::string& command) { return mosaro::testing::commandOutput(command + " 2>&1"); }

// Enough for paths that contain no single quote themselves.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// getfacl's entries without the comment lines.
std::string aclOf(const std::string& path) {
    std::string out;
    // The -p keeps getfacl from printing its note about leading slashes, which would otherwise end
    // up among the entries.
    std::istringstream lines(run("getfacl -cp " + quoted(path)));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') out += line + "\n";
    return out;
}

mode_t umaskNow() {
    // The umask can be read only by setting it, so it is 0 for a moment and then put back. A file
    // created by another thread in between would get wider rights.
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
}

}  // namespace

TEST(MoveFileResetAcl, TakesTheFoldersDefaultAcl) {
    TempDir from, to;
    run("setfacl -m u:nobody:rwx " + quoted(from.path()));
    run("setfacl -d -m u:nobody:r,g::rx,o::- " + quoted(to.path()));
    // Makes sure the default entry was really stored, since everything below rests on it.
    ASSERT_NE(aclOf(to.path()).find("default:user:nobody:r--"), std::string::npos) << "no ACL support here";
    writeFile(from.path("a.wmv"), "media");
    run("setfacl -m u:daemon:rwx " + quoted(from.path("a.wmv")));  // an explicit entry that must go

    ASSERT_EQ(moveFileResetAcl(from.path("a.wmv"), to.path("a.wmv"), 0), 0);
    EXPECT_FALSE(fs::exists(from.path("a.wmv")));
    EXPECT_EQ(readFile(to.path("a.wmv")), "media");
    const std::string acl = aclOf(to.path("a.wmv"));
    // The result of creating a file with mode 0666 under this default list: the mask r-x loses its
    // x and, having no w, becomes r--. The group entry keeps r-x, but the mask limits it to r--.
    EXPECT_EQ(acl, "user::rw-\nuser:nobody:r--\ngroup::r-x\t#effective:r--\nmask::r--\nother::---\n");
    writeFile(to.path("created-here"), "");  // what the folder gives a new file
    EXPECT_EQ(acl, aclOf(to.path("created-here")));
}

TEST(MoveFileResetAcl, WithoutADefaultAclTheFileGetsTheCreationMode) {
    TempDir from, to;
    writeFile(from.path("b.mp4"), "x");
    ::chmod(from.path("b.mp4").c_str(), 0700);
    run("setfacl -m u:nobody:rwx " + quoted(from.path("b.mp4")));

    ASSERT_EQ(moveFileResetAcl(from.path("b.mp4"), to.path("b.mp4"), 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(to.path("b.mp4").c_str(), &st), 0);
    // With a umask of 022 this is 0644. The old mode 0700 must leave no trace.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~umaskNow());
    EXPECT_EQ(aclOf(to.path("b.mp4")).find("nobody"), std::string::npos);
}

TEST(MoveFileResetAcl, ReplaceOnlyWhenAsked) {
    TempDir dir;
    writeFile(dir.path("new"), "new");
    writeFile(dir.path("old"), "old");
    // A refused move must leave both files as they were.
    EXPECT_EQ(moveFileResetAcl(dir.path("new"), dir.path("old"), 0), EEXIST);
    EXPECT_EQ(readFile(dir.path("new")), "new");
    EXPECT_EQ(readFile(dir.path("old")), "old");
    EXPECT_EQ(moveFileResetAcl(dir.path("new"), dir.path("old"), kMoveFileReplaceExisting | kMoveFileWriteThrough), 0);
    EXPECT_EQ(readFile(dir.path("old")), "new");
    EXPECT_FALSE(fs::exists(dir.path("new")));

    EXPECT_EQ(moveFileResetAcl(dir.path("missing"), dir.path("x"), 0), ENOENT);
    // Delaying until a restart is refused outright, and the file stays where it is.
    EXPECT_EQ(moveFileResetAcl(dir.path("old"), dir.path("x"), kMoveFileDelayUntilReboot), EOPNOTSUPP);
    EXPECT_TRUE(fs::exists(dir.path("old")));
}

TEST(MoveFileResetAcl, AcrossFileSystemsOnlyWithCopyAllowed) {
    TempDir disk;
    // /dev/shm is normally a memory file system, so a plain rename from the disk folder cannot
    // work. The device numbers below confirm that the two really differ.
    TempDir memory("/dev/shm");
    struct stat a {
    }, b{};
    if (!memory.ok() || ::stat(disk.path().c_str(), &a) != 0 || ::stat(memory.path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for a cross-device move";
    // 307200 bytes, so the comparison at the end covers more than a small first block.
    const std::string big(300 * 1024, 'z');
    writeFile(disk.path("c.wmv"), big);

    // Without the copy flag the error of the rename comes back, and nothing is copied.
    EXPECT_EQ(moveFileResetAcl(disk.path("c.wmv"), memory.path("c.wmv"), 0), EXDEV);
    EXPECT_TRUE(fs::exists(disk.path("c.wmv")));
    EXPECT_FALSE(fs::exists(memory.path("c.wmv")));

    writeFile(memory.path("taken"), "keep");
    // Permission to copy does not include permission to replace: an existing target still stops
    // the move.
    EXPECT_EQ(moveFileResetAcl(disk.path("c.wmv"), memory.path("taken"), kMoveFileCopyAllowed), EEXIST);
    EXPECT_EQ(readFile(memory.path("taken")), "keep");

    ASSERT_EQ(moveFileResetAcl(disk.path("c.wmv"), memory.path("c.wmv"), kMoveFileCopyAllowed), 0);
    EXPECT_FALSE(fs::exists(disk.path("c.wmv")));
    EXPECT_EQ(readFile(memory.path("c.wmv")), big);
    // Counts leftover files with the temporary prefix in the target folder after both the refused
    // and the completed copy.
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(memory.path()))
        if (e.path().filename().string().starts_with(".mosaro-move-")) ++leftovers;
    EXPECT_EQ(leftovers, 0);
}

TEST(FreeDiskSpace, MatchesDf) {
    TempDir dir;
    const std::string df = run("df -B1 --output=avail " + quoted(dir.path()) + " | tail -1");
    // df prints bytes here, and the division gives decimal megabytes: 5,000,000,000 bytes are
    // 5000.
    const long long expected = std::stoll(df) / 1000000;
    const long long mine = freeDiskSpaceMB(dir.path());
    // Other processes write meanwhile: allow some drift.
    EXPECT_NEAR(static_cast<double>(mine), static_cast<double>(expected), 64 + expected / 100.0);
    // For a file that does not exist yet, its folder answers. That serves a log file about to be
    // created.
    EXPECT_EQ(freeDiskSpaceMB(dir.path("not-yet-there.log")), freeDiskSpaceMB(dir.path()));
    try {
        // Here the folder is missing as well, so there is nothing left to ask.
        freeDiskSpaceMB(dir.path("no/such/folder"));
        FAIL() << "expected Win32Exception";
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_STREQ(e.className(), "Win32Exception");
    }
}

// In a folder with the setgid bit new files get the folder's group, and a moved file must end up
// the same, though a plain rename would keep its old group.
TEST(MoveFileResetAcl, TakesTheGroupOfASetgidFolder) {
    TempDir from, to;
    struct stat dirStat {};
    ASSERT_EQ(::stat(to.path().c_str(), &dirStat), 0);
    // Any group this process may give away: its own supplementary groups or, as root, any.
    const gid_t wanted = ::geteuid() == 0 ? 65534 : ::getegid();
    // The user id -1 leaves the owner unchanged. The leading 2 in the mode is the setgid bit.
    if (::chown(to.path().c_str(), static_cast<uid_t>(-1), wanted) != 0 || ::chmod(to.path().c_str(), 02775) != 0)
        GTEST_SKIP() << "cannot make a setgid folder here";
    writeFile(from.path("d.wmv"), "d");
    ASSERT_EQ(moveFileResetAcl(from.path("d.wmv"), to.path("d.wmv"), 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(to.path("d.wmv").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, wanted);
}
