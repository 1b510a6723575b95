/*
 * Builds small real folder trees and compares what TFindFiles lists in them. Results are turned
 * into plain lists of keys, so the order is checked along with the content; keys use backslashes
 * while full paths use slashes. One fixture provides a tree with links, a pipe and odd names for
 * the listing, filter and pattern tests. The last test covers missing and unreadable folders and
 * drops root's rights first, because permission bits do not stop root.
 */
#include "findFiles.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../utils/tempFolder.h"
#include "win32Error.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::vector<std::string> keysOf(const TFindFiles& found) {
    std::vector<std::string> keys;
    for (int i = 0; i < found.count(); ++i) keys.push_back(found.keyAt(i));
    return keys;
}

// content/
//   B.txt  a/ (b.txt, sub/ (c.xml), x.files/ (d.jpg), loop -> ..)  big.bin (5 GiB, sparse)
//   fifo  link.txt -> B.txt  dirlink -> a  "bad\name"  "\xff.txt"
class FinderTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.file("content");
        for (const char* dir : {"a", "a/sub", "a/x.files"}) fs::create_directories(root_ + "/" + dir);
        for (const char* file : {"B.txt", "a/b.txt", "a/sub/c.xml", "a/x.files/d.jpg", "bad\\name", "\xff.txt"})
            std::ofstream(root_ + "/" + file) << "data";
        std::ofstream(root_ + "/big.bin").close();
        // More than 32 bits can hold: a size cut to 32 bits would come out as 1073741824. The file
        // is sparse and takes hardly any room on disk.
        fs::resize_file(root_ + "/big.bin", 5368709120ULL);
        ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
        // Points back to the content folder, so a scan that followed it would go round in circles.
        fs::create_directory_symlink("..", root_ + "/a/loop");
        fs::create_directory_symlink("a", root_ + "/dirlink");
        fs::create_symlink("B.txt", root_ + "/link.txt");
    }
    TempFolder folder_;
    std::string root_;
};

TEST_F(FinderTree, ListsDepthFirstInByteOrderAndOnlyFilesAndFolders) {
    auto found = TFindFiles::Create(root_, true, true);
    // "B.txt" comes before "a" because capitals have lower byte values, and a folder is followed
    // at once by its contents. The pipe, both folder links, the name with a backslash and the one
    // that is not valid UTF-8 do not appear.
    EXPECT_EQ(keysOf(*found), (std::vector<std::string>{"B.txt", "a", "a\\b.txt", "a\\sub", "a\\sub\\c.xml",
                                                        "a\\x.files", "a\\x.files\\d.jpg", "big.bin", "link.txt"}));
    TFoundFile* big = found->get("big.bin");
    EXPECT_EQ(big->size(), 5368709120LL);
    EXPECT_FALSE(big->isDirectory());
    TFoundFile* c = found->get("a\\sub\\c.xml");
    EXPECT_EQ(c->getName(), "c.xml");
    EXPECT_EQ(c->getRelativePath(), "a\\sub\\c.xml");
    EXPECT_EQ(c->getFullPath(), root_ + "/a/sub/c.xml");
    EXPECT_TRUE(found->get("a\\sub")->isDirectory());
    // -1 marks a folder, which has no size of its own.
    EXPECT_EQ(found->get("a\\sub")->size(), -1);
    // This is the size of the target's "data"; the link's own text "B.txt" would give 5.
    EXPECT_EQ(found->get("link.txt")->size(), 4);
    EXPECT_GT(c->getModifiedTime().value, 0);
}

TEST_F(FinderTree, FilterRefusesAFolderWithEverythingBelowIt) {
    // Refuses folders whose name ends in ".files" with at least one character before it. The
    // filter would accept d.jpg itself, so its absence below shows that the refused folder was
    // never entered.
    auto found = TFindFiles::CreateFiltered(root_, true, false, [](const std::string& name, bool isFolder) {
        return !(isFolder && name.size() > 6 && name.substr(name.size() - 6) == ".files");
    });
    // With folders left out of the listing their files still appear, so the scan goes into them
    // all the same.
    EXPECT_EQ(keysOf(*found), (std::vector<std::string>{"B.txt", "a\\b.txt", "a\\sub\\c.xml", "big.bin", "link.txt"}));
}

TEST_F(FinderTree, PatternIgnoresCaseAndProgressCanEndAFolder) {
    EXPECT_EQ(keysOf(*TFindFiles::Create(root_, false, false, "*.TXT")),
              (std::vector<std::string>{"B.txt", "link.txt"}));
    // The four are B.txt, a, big.bin and link.txt: "*.*" also matches the folder "a", which has no
    // point in its name.
    EXPECT_EQ(TFindFiles::Create(root_, false, true, "*.*")->count(), 4);

    std::vector<std::string> reports;
    auto once =
        TFindFiles::Create(root_ + "/a", false, false, "*", [&](const std::string& text, int, std::int64_t total) {
            // Becomes "1 4" for b.txt: the reported text "1" and a total of 4, the size of its
            // contents. Returning false ends the folder but keeps what was found so far.
            reports.push_back(text + " " + std::to_string(total));
            return false;
        });
    EXPECT_EQ(keysOf(*once), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(reports, std::vector<std::string>{"1 4"});
}

// What the unreadable cases give, as one line: the keys of a scan whose
// subfolder cannot be read, then what a scan of an unreadable root raises.
std::string unreadableOutcome(const TempFolder& folder) {
    // The inner folder is locked before its parent and unlocked after it, since no path can be
    // followed through a folder with mode 0. Both must be opened again so that the temporary
    // folder can be deleted.
    fs::create_directories(folder.file("locked/inner"));
    std::ofstream(folder.file("locked/inner/x")) << "x";
    std::ofstream(folder.file("locked/y")) << "y";
    ::chmod(folder.file("locked/inner").c_str(), 0);
    std::string outcome;
    for (const std::string& key : keysOf(*TFindFiles::Create(folder.file("locked"), true, true))) outcome += key + " ";
    ::chmod(folder.file("locked").c_str(), 0);
    try {
        TFindFiles::Create(folder.file("locked"), true, true);
        outcome += "nothing raised";
    } catch (const Win32Exception&) {
        outcome += "Win32Exception";
    }
    ::chmod(folder.file("locked").c_str(), 0700);
    ::chmod(folder.file("locked/inner").c_str(), 0700);
    return outcome;
}

TEST(FindFiles, MissingFolderGivesNothingAndAnUnreadableOneRaises) {
    TempFolder folder;
    EXPECT_EQ(TFindFiles::Create(folder.file("missing"), true, true)->count(), 0);
    // A file given in place of a folder counts as nothing to list and not as an error.
    EXPECT_EQ(TFindFiles::Create(folder.write("file", "x"), true, true)->count(), 0);
    EXPECT_THROW(TFindFiles::Create(folder.file("missing"), true, true)->getFile(0), CollectionElementMissingException);
    // The inner folder is itself listed, but not its file x; y follows, and the locked root then
    // raises.
    const std::string expected = "inner y Win32Exception";  // the unreadable subfolder is skipped
    if (::geteuid() != 0) {
        EXPECT_EQ(unreadableOutcome(folder), expected);
        return;
    }
    // Root reads every folder: an unprivileged child runs the cases.
    const uid_t nobody = 65534;
    // The child has to create and lock folders in here after it has given up root's rights.
    ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    // The groups are dropped before the user, because after setuid the process may no longer
    // change them. Exit code 2 would mean that this failed. The outcome travels over stderr, where
    // the brackets make sure that the whole text is matched.
    EXPECT_EXIT(
        {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(2);
            std::fprintf(stderr, "[%s]\n", unreadableOutcome(folder).c_str());
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[" + expected + "\\]");
}

}  // namespace
}  // namespace mosaro
