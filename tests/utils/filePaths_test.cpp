/*
 * Checks path helpers against real file system entries and against tables of strings. The fixture
 * gives each of its tests a fresh temporary folder, removed again afterwards, and its two helpers
 * build names below that folder, so they mean nothing until SetUp has succeeded. The plain tests
 * at the end compare text going in with text coming out and touch no disk.
 */
#include "filePaths.h"

#include "exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace mosaro;
namespace fs = std::filesystem;

namespace {

class FilePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen letters over the six X in place, so the string must be
        // writable and dir_ is taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "filePaths_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void writeFile(const std::string& name, const std::string& content) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the content is on disk when the helper returns.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string dir_;
};

}  // namespace

TEST_F(FilePathsTest, StatKindsOfEntries) {
    writeFile("file.bin", std::string(70000, 'x'));
    fs::create_directory(path("sub"));
    fs::create_symlink(path("file.bin"), path("link"));
    // Creating a link does not check its target, so this one points at nothing and any call that
    // follows it fails.
    fs::create_symlink(path("nowhere"), path("dangling"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

    EXPECT_EQ(fileSize(path("file.bin")), 70000u);
    const FileStatus st = statFile(path("link"));
    EXPECT_TRUE(st.isRegular);
    // A time left at zero would fail this bound.
    EXPECT_GT(st.modifiedUnixSeconds, 1600000000);
    EXPECT_TRUE(statFile(path("sub")).isDirectory);

    // A FIFO, a dangling link and a missing name are neither file nor directory, so both answers
    // must be false for them, without an exception.
    struct Row {
        const char* name;
        bool file, directory;
    } rows[] = {{"file.bin", true, false}, {"link", true, false},      {"sub", false, true},
                {"fifo", false, false},    {"dangling", false, false}, {"missing", false, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(fileExistsLongPath(path(r.name)), r.file) << r.name;
        EXPECT_EQ(wideDirectoryExists(path(r.name)), r.directory) << r.name;
    }
    EXPECT_FALSE(fileExistsLongPath(""));
}

TEST_F(FilePathsTest, StatOfMissingFileNamesThePath) {
    try {
        statFile(path("missing"));
        // Reached only if statFile returns normally; FAIL records the failure and leaves the test.
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(std::string(e.what()), "File " + path("missing") + " not found while statting file.");
    }
}

TEST_F(FilePathsTest, ForceDirectories) {
    EXPECT_TRUE(wideForceDirectories(path("a/b/c")));
    EXPECT_TRUE(wideDirectoryExists(path("a/b/c")));
    // Asking for a folder that already exists counts as success, with or without the final slash.
    EXPECT_TRUE(wideForceDirectories(path("a/b/")));
    EXPECT_TRUE(wideForceDirectories("/"));
    writeFile("plain", "x");
    // A regular file in the way gives false, both as the last part and as a parent; only the empty
    // path below throws.
    EXPECT_FALSE(wideForceDirectories(path("plain")));
    EXPECT_FALSE(wideForceDirectories(path("plain/below")));
    EXPECT_THROW(wideForceDirectories(""), Exception);
}

TEST_F(FilePathsTest, FullPathNameIsLexical) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(fullPathName("/srv/media/../content/./x"), "/srv/content/x");
    EXPECT_EQ(fullPathName("/srv/media/.."), "/srv");
    EXPECT_EQ(fullPathName("/srv/media/"), "/srv/media/");
    EXPECT_EQ(fullPathName("/../.."), "/");
    EXPECT_EQ(fullPathName("rel/f.txt"), cwd + "/rel/f.txt");
    EXPECT_EQ(fullPathName(""), "");
    // ".." folds before any containment check, even through a missing folder.
    EXPECT_EQ(fullPathName("/root/content/nothere/../../secret"), "/root/secret");
}

TEST(FilePaths, CuttingTable) {
    // Columns: the input, its folder part, then the input with one slash ensured, with one slash
    // cut and with all final slashes cut. "/srv/a//" shows the difference between the last two:
    // "/srv/a/" against "/srv/a". A lone "/" keeps its slash in each column.
    struct Row {
        const char *in, *folder, *with, *without, *withoutAll;
    } rows[] = {
        {"/srv/a/b.xml", "/srv/a/", "/srv/a/b.xml/", "/srv/a/b.xml", "/srv/a/b.xml"},
        {"/srv/a/", "/srv/a/", "/srv/a/", "/srv/a", "/srv/a"},
        {"/srv/a//", "/srv/a//", "/srv/a//", "/srv/a/", "/srv/a"},
        {"a:b.txt", "", "a:b.txt/", "a:b.txt", "a:b.txt"},  // ":" is a name character here
        {"dir\\x", "", "dir\\x/", "dir\\x", "dir\\x"},
        {"/", "/", "/", "/", "/"},
        {"//", "//", "//", "/", "/"},
        {"", "", "/", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(wideExtractFilePath(r.in), r.folder) << r.in;
        EXPECT_EQ(withTrailingSlash(r.in), r.with) << r.in;
        EXPECT_EQ(withoutTrailingSlash(r.in), r.without) << r.in;
        EXPECT_EQ(withoutTrailingSlashes(r.in), r.withoutAll) << r.in;
    }
}

TEST(FilePaths, PackageKeysAndPaths) {
    EXPECT_EQ(packageKeyToPath("Inbox\\Talk one.xml"), "Inbox/Talk one.xml");
    EXPECT_EQ(pathToPackageKey("Inbox/Talk one.xml"), "Inbox\\Talk one.xml");
    EXPECT_EQ(pathToPackageKey("a/b/c.files/x.jpg"), "a\\b\\c.files\\x.jpg");
    EXPECT_EQ(pathToPackageKey("\xC3\xA9t\xC3\xA9.xml"), "\xC3\xA9t\xC3\xA9.xml");
    // A backslash inside a file name would look like a separator in the key and lead back to
    // another path, so there is no key for it.
    EXPECT_EQ(pathToPackageKey("odd\\name.xml"), std::nullopt);
    // 0xC3 opens a two-byte UTF-8 sequence, but "." cannot continue it, so the name is not valid
    // UTF-8.
    EXPECT_EQ(pathToPackageKey("bad\xC3.xml"), std::nullopt);
    const std::string key = "A\\B\\c.xml";
    EXPECT_EQ(pathToPackageKey(packageKeyToPath(key)), key);
}
