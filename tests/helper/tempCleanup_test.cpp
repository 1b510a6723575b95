/*
 * Checks the deletion of old temporary files and the guard that keeps it away from folders with
 * lasting content. Files get their age relative to a fixed kNow, which is also passed to the
 * deletion as the current time, so the real clock has no influence.
 */
#include "tempCleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

constexpr std::int64_t kNow = 1800000000;

// Sets access and modification time to kNow minus the age. Links are not followed, so ageing a
// link leaves its target's times alone.
void setAge(const std::string& path, std::int64_t ageSecs) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = kNow - ageSecs;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The limit is a week, 7 * 86400 = 604800 s, and a file must be older than that: 604801 goes,
// 604800 stays.
TEST(TempCleanup, OnlyOldRegularFilesDirectlyInside) {
    TempFolder tmp, outside;
    std::filesystem::create_directory(tmp.file("sub"));
    setAge(tmp.write("exactly-a-week", "x"), 604800);
    setAge(tmp.write("a-second-more", "x"), 604801);
    setAge(tmp.write("jqupload-new", "x"), 10);
    setAge(tmp.write("sub/deep-old", "x"), 9999999);
    // Done after the file inside was written, as creating it renews the folder's own time.
    setAge(tmp.file("sub"), 9999999);
    std::string target = outside.write("target", "kept");
    // The target is old as well, so a clean-up that followed the link would be noticed.
    setAge(target, 9999999);
    std::filesystem::create_symlink(target, tmp.file("link"));
    setAge(tmp.file("link"), 9999999);

    std::vector<std::string> deleted = deleteOldTempFiles(tmp.dir(), UtcUnixSecs(kNow), kTempFileMaxAgeSecs);
    EXPECT_EQ(deleted, std::vector<std::string>{tmp.file("a-second-more")});
    // The link status is read without following, so the link itself must still be there.
    for (const char* kept : {"exactly-a-week", "jqupload-new", "sub/deep-old", "link"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(tmp.file(kept)))) << kept;
    EXPECT_EQ(outside.read("target"), "kept");
    EXPECT_TRUE(deleteOldTempFiles(tmp.file("missing"), UtcUnixSecs(kNow), kTempFileMaxAgeSecs).empty());
}

TEST(TempCleanup, RefusesFoldersWhoseFilesMustStay) {
    TempFolder root;
    std::filesystem::create_directories(root.file("vrx/content"));
    std::filesystem::create_directories(root.file("vrx/tmp"));
    // A guarded folder is matched as a whole after dots and trailing slashes are resolved. The
    // folder vrx/tmp lies below two guarded ones and is still allowed, while vrx/tmp/../content is
    // refused.
    const std::vector<std::string> guarded = {root.file("vrx/"), root.file("vrx/content"), root.dir()};
    struct Case {
        std::string folder;
        bool refused;
    } cases[] = {
        {"/", true},
        {"/tmp/../", true},
        {root.file("vrx"), true},
        {root.file("vrx/content/"), true},
        {root.file("vrx/tmp/../content"), true},
        {root.dir() + ".", true},
        {root.file("vrx/tmp/"), false},
        {root.file("vrx/tmp"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(!refusedCleanupReason(c.folder, guarded).empty(), c.refused) << c.folder;
}

}  // namespace
}  // namespace mosaro
