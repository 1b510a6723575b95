/*
 * Checks writeFileAtomically on real files in a temporary folder: content, mode, owner, symbolic
 * links and failures. Each test prepares a target, writes through the function and then looks at
 * the file system itself. Counting the folder's entries afterwards shows whether a temporary file
 * was left beside the target.
 */
#include "atomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "exceptions.h"
#include "tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

std::size_t entriesIn(const TempFolder& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++n;
    return n;
}

TEST(AtomicFile, NewFileGetsTheGivenModeAndExistingFileKeepsItsOwn) {
    TempFolder folder;
    const std::string path = folder.file("a.ini");
    writeFileAtomically(path, "first", 0640);
    EXPECT_EQ(folder.read("a.ini"), "first");
    EXPECT_EQ(modeOf(path), 0640u);

    ::chmod(path.c_str(), 0604);
    // The mode argument counts only for a new file: 0640 is passed again, yet the 0604 set in
    // between stays.
    writeFileAtomically(path, "second", 0640);
    EXPECT_EQ(folder.read("a.ini"), "second");
    EXPECT_EQ(modeOf(path), 0604u);
    EXPECT_EQ(entriesIn(folder), 1u) << "no temporary file is left";
}

TEST(AtomicFile, ExistingFileKeepsItsOwnerWhenWrittenByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    TempFolder folder;
    const std::string path = folder.write("a.ini", "old");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    writeFileAtomically(path, "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(AtomicFile, SymbolicLinkStaysAndItsTargetIsReplaced) {
    TempFolder folder;
    const std::string target = folder.write("real.ini", "old");
    const std::string link = folder.file("link.ini");
    std::filesystem::create_symlink(target, link);
    // Written through the link. Replacing the link's own path would turn it into a plain file and
    // leave real.ini with "old".
    writeFileAtomically(link, "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(folder.read("real.ini"), "new");
}

TEST(AtomicFile, FailureRaisesAndLeavesTheOldFile) {
    TempFolder folder;
    EXPECT_THROW(writeFileAtomically(folder.file("missing/a.ini"), "x"), IOException);
    std::filesystem::create_directory(folder.file("dir"));
    // The target is itself a directory, so its parent exists and the failure comes at a later
    // point than in the missing folder case.
    EXPECT_THROW(writeFileAtomically(folder.file("dir"), "x"), IOException);
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("dir")));
    // The one entry is "dir", so neither failed call left a temporary file.
    EXPECT_EQ(entriesIn(folder), 1u);
}

}  // namespace
}  // namespace mosaro
