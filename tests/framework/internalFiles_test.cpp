// Files built into the test program from internalFilesFixture/ by the build.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "exceptions.h"
#include "internalFiles.h"

using namespace mosaro;

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MOSARO_TEST_DIR) + "/internalFilesFixture/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(InternalFiles, BuiltIntoTheProgram) {
    TInternalFileManager& files = TInternalFileManager::getInstance();
    EXPECT_TRUE(files.hasFile("status.html"));
    EXPECT_FALSE(files.hasFile("STATUS.HTML"));  // keys are lower-case, comparisons exact
    EXPECT_FALSE(files.hasFile(".hidden"));
    EXPECT_EQ(files.getFileText("status.html"), fixture("STATUS.HTML"));
    EXPECT_EQ(files.getFileText("progress.gif"), fixture("PROGRESS.GIF"));  // binary bytes unchanged
    EXPECT_EQ(files.getFileText("internalfiles.list"),
              "tests/framework/internalFilesFixture/PROGRESS.GIF\ntests/framework/internalFilesFixture/STATUS.HTML\n");
    EXPECT_THROW(files.getFile("missing.css"), CollectionElementMissingException);
    // One manager per process.
    EXPECT_THROW(TInternalFileManager(TInternalFileTable{nullptr, 0}), Exception);
}

TEST(InternalFiles, ReadersDoNotDisturbEachOther) {
    TInternalFileManager& files = TInternalFileManager::getInstance();
    const std::string expected = fixture("STATUS.HTML");
    std::vector<std::string> got(8);
    std::vector<std::thread> readers;
    for (auto& g : got) readers.emplace_back([&] { g = files.getFileText("status.html"); });
    for (auto& t : readers) t.join();
    for (auto& g : got) EXPECT_EQ(g, expected);
}

TEST(InternalFiles, EmptyTableHasNothing) {
    // Runs alone under ctest; skipped where the process manager already lives.
    try {
        TInternalFileManager none(TInternalFileTable{nullptr, 0});
        EXPECT_FALSE(none.hasFile("status.html"));
        EXPECT_THROW(none.getFileText("status.html"), CollectionElementMissingException);
    } catch (const CollectionElementMissingException&) {
        throw;
    } catch (const Exception&) {
        GTEST_SKIP() << "the process manager exists";
    }
}

}  // namespace
