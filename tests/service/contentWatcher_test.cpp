/*
 * Changes files under a temporary content folder and checks that a running watcher brings the
 * maker's packages into step. The watcher reads each package file and puts it into the maker under
 * its path relative to the content folder, written with backslashes; the tests look at that map,
 * at the folder list or, with the maker running, at the finished folder texts. Since all this
 * happens on other threads, results are polled for with a time limit. Files written before start()
 * are found by the first scan, later ones through change events.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "contentTestSupport.h"
#include "contentWatcher.h"
#include "xmlMaker.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;
namespace fs = std::filesystem;

// Only the pid varies, so the tests use it to tell one version of a file from another.
std::string packageXml(const std::string& pid) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"" + pid +
           "\" length=\"1\"><lastmodified timestamp=\"1\"/></video>";
}

// A maker (not running: the map is looked at directly) and a running watcher
// over a fresh content folder.
class ContentWatcherTest : public ::testing::Test {
protected:
    // Both folders lie under the same root, so a rename between them is a plain move within one
    // file system.
    void SetUp() override {
        content = root.path() / "content";
        fs::create_directories(content);
        outside = root.path() / "outside";
        fs::create_directories(outside);
    }
    void TearDown() override {
        // The watcher refers to the maker and must stop first. Either pointer is still null if a
        // test ended before start() created it.
        if (watcher) watcher->stopAndFree(true, 5000);
        if (maker) maker->stopAndFree(true, 5000);
    }
    void start() {
        maker = new TXmlMaker(allDialectsSettings(content.string() + "/"));
        watcher = new TLocalFileWatcher(*maker);
        watcher->setQuietPeriodMs(150);
        watcher->start();
    }
    std::set<std::string> keys() {
        std::set<std::string> out;
        for (const auto& [key, package] : maker->packages()) out.insert(key);
        return out;
    }
    // An unknown key gives an empty string, so a poll just goes on until the package arrives.
    std::string pidOf(const std::string& key) {
        for (const auto& [k, package] : maker->packages())
            if (k == key) return package->pid;
        return std::string();
    }
    // Compares the whole set, so a package too many fails just like one that is missing.
    bool keysAre(const std::set<std::string>& expected) {
        return waitUntil([&] { return keys() == expected; });
    }
    void put(const std::string& rel, const std::string& pid) { writeFile(content / rel, packageXml(pid)); }

    TempFolder root;
    fs::path content, outside;
    TXmlMaker* maker = nullptr;
    TLocalFileWatcher* watcher = nullptr;
};

// The folder tree is served from this list: real folders only, never a
// companion or partial folder, in step with additions, renames and removals.
TEST_F(ContentWatcherTest, FolderListFollowsTheTree) {
    // "inner" and "b" show that a skipped folder hides its subfolders too, and "Linked" that a
    // symbolic link to a folder is not followed.
    fs::create_directories(content / "Inbox/Talk one.files/inner");
    fs::create_directories(content / "a.PART/b");
    fs::create_directories(content / "Talks/2024");
    fs::create_directory_symlink(outside, content / "Linked");
    start();
    auto names = [&] {
        std::set<std::string> out;
        for (const auto& [folder, time] : *maker->store().folderList()) out.insert(folder);
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return names() == std::set<std::string>{"Inbox", "Talks", "Talks/2024"}; }));
    fs::create_directories(content / "New/Deep");
    // "Talks/2024" gets no change of its own here, but must turn up as "Events/2024".
    fs::rename(content / "Talks", content / "Events");
    fs::remove_all(content / "Inbox");
    EXPECT_TRUE(waitUntil([&] {
        return names() == std::set<std::string>{"Events", "Events/2024", "New", "New/Deep"};
    }));
    // A folder's time moves with its entries.
    const std::int64_t before = maker->store().folderList()->at("New");
    ::usleep(20000);
    // The pause before this write lets the clock move on, so that the new folder time is really
    // greater than the one remembered.
    put("New/x.xml", "1");
    EXPECT_TRUE(waitUntil([&] { return maker->store().folderList()->at("New") > before; }));
}

TEST_F(ContentWatcherTest, FilesAddedChangedRenamedAndDeleted) {
    put("Inbox/Talk one.xml", "1");
    put("Talk.xml", "2");
    // Of the six files written here only two become packages: the extension must be lower case,
    // files inside ".files" and ".PART" folders are passed over, and "Broken.xml" does not parse.
    put("Upper.XML", "x");
    put("Inbox/Talk one.files/inner.xml", "x");
    put("a.PART/b.xml", "x");
    writeFile(content / "Broken.xml", "<video");
    start();
    ASSERT_TRUE(keysAre({"Inbox\\Talk one.xml", "Talk.xml"}));

    put("Inbox/New.xml", "3");
    ASSERT_TRUE(keysAre({"Inbox\\Talk one.xml", "Inbox\\New.xml", "Talk.xml"}));
    put("Inbox/New.xml", "4");
    // The key stays the same when a file is rewritten, so only the pid can show that it was read
    // again.
    EXPECT_TRUE(waitUntil([&] { return pidOf("Inbox\\New.xml") == "4"; }));

    fs::rename(content / "Inbox/New.xml", content / "Inbox/Renamed.xml");
    ASSERT_TRUE(keysAre({"Inbox\\Talk one.xml", "Inbox\\Renamed.xml", "Talk.xml"}));
    fs::remove(content / "Talk.xml");
    ASSERT_TRUE(keysAre({"Inbox\\Talk one.xml", "Inbox\\Renamed.xml"}));
    // Paths that are no packages change nothing.
    put("Inbox/Talk one.files/other.xml", "x");
    fs::remove_all(content / "Inbox/Talk one.files");
    fs::rename(content / "Upper.XML", content / "Still.XML");
    // A marker written after the changes that should do nothing: the exact set is expected once it
    // has arrived, so a stray package from those changes would show.
    put("Inbox/Last.xml", "5");
    EXPECT_TRUE(keysAre({"Inbox\\Talk one.xml", "Inbox\\Renamed.xml", "Inbox\\Last.xml"}));
}

TEST_F(ContentWatcherTest, FoldersMovedInRenamedMovedOutAndDeleted) {
    put("Inbox/a.xml", "a");
    // "Inbox2" begins with the name of "Inbox", so removing "Inbox" at the end must match whole
    // folder names to leave this package in place.
    put("Inbox2/b.xml", "b");
    start();
    ASSERT_TRUE(keysAre({"Inbox\\a.xml", "Inbox2\\b.xml"}));

    // A folder of 100 packages moved in at once.
    std::set<std::string> expected = {"Inbox\\a.xml", "Inbox2\\b.xml"};
    for (int i = 0; i < 100; ++i) {
        writeFile(outside / "Batch" / "Sub" / ("p" + std::to_string(i) + ".xml"), packageXml(std::to_string(i)));
        expected.insert("Batch\\Sub\\p" + std::to_string(i) + ".xml");
    }
    // The rename concerns the folder alone and not the 100 files in it, so the watcher has to go
    // through the moved tree itself.
    fs::rename(outside / "Batch", content / "Batch");
    ASSERT_TRUE(keysAre(expected));

    // Renamed inside the tree; the renamed folder is still watched.
    fs::rename(content / "Batch", content / "Moved");
    std::set<std::string> moved = {"Inbox\\a.xml", "Inbox2\\b.xml"};
    for (int i = 0; i < 100; ++i) moved.insert("Moved\\Sub\\p" + std::to_string(i) + ".xml");
    ASSERT_TRUE(keysAre(moved));
    // Written two levels below the renamed folder, and its key must begin with "Moved", not with
    // the former name "Batch".
    put("Moved/Sub/late.xml", "late");
    moved.insert("Moved\\Sub\\late.xml");
    ASSERT_TRUE(keysAre(moved));

    // Moved out of the tree: a removal.
    fs::rename(content / "Moved", outside / "Gone");
    ASSERT_TRUE(keysAre({"Inbox\\a.xml", "Inbox2\\b.xml"}));
    writeFile(outside / "Gone/Sub/after.xml", packageXml("after"));  // no longer watched

    fs::remove_all(content / "Inbox");
    ASSERT_TRUE(keysAre({"Inbox2\\b.xml"}));
}

TEST_F(ContentWatcherTest, AFileStillBeingWrittenIsReadOnceComplete) {
    start();
    // With the first scan over, "Slow.xml" can only be noticed as a change.
    ASSERT_TRUE(waitUntil([&] { return watcher->scansDone() >= 1; }));
    const std::string xml = packageXml("done");
    {
        std::ofstream out(content / "Slow.xml", std::ios::binary);
        // Without the flush the 30 characters could stay in the stream's buffer, and the watcher
        // would see an empty file instead of half a package.
        out << xml.substr(0, 30) << std::flush;
        // Longer than the quiet period: the half file is tried and kept for later.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        out << xml.substr(30) << std::flush;
    }
    ASSERT_TRUE(waitUntil([&] { return pidOf("Slow.xml") == "done"; }));
    // The failed attempt on the half file does not count as a read package.
    EXPECT_EQ(watcher->packagesRead(), 1);
}

TEST_F(ContentWatcherTest, OverflowRescansTheWholeTree) {
    put("Keep.xml", "k");
    start();
    ASSERT_TRUE(keysAre({"Keep.xml"}));
    // A package whose removal the dropped events would have told.
    maker->putPackage("Ghost.xml", TVodPackagePtr(packageFromText("Ghost.xml", packageXml("g"), maker->settingsPtr())));
    // Taken before the overflow, so that the wait below cannot be satisfied by an earlier scan.
    // "Ghost.xml" has no file behind it and no removal event will ever come for it, so only
    // comparing the map with the whole tree can drop it.
    const int scans = watcher->scansDone();
    watcher->injectOverflow();
    ASSERT_TRUE(waitUntil([&] { return watcher->scansDone() > scans; }));
    EXPECT_TRUE(keysAre({"Keep.xml"}));
    // Shows that single changes are still followed after the rescan.
    put("After.xml", "a");
    EXPECT_TRUE(keysAre({"Keep.xml", "After.xml"}));
}

TEST_F(ContentWatcherTest, ChangesReachTheTocsOfARunningMaker) {
    put("Inbox/Talk one.xml", "first");
    start();
    maker->start();
    // A folder without a text counts as not containing the part, so the same helper can wait for
    // texts to appear and to vanish.
    auto folderHas = [&](const std::string& folder, const std::string& part) {
        try {
            return maker->store().getFolderText(folder).text->find(part) != std::string::npos;
        } catch (const CollectionElementMissingException&) {
            return false;
        }
    };
    ASSERT_TRUE(waitUntil([&] { return folderHas("Inbox", "\"pid\": \"first\""); }));
    put("Inbox/Talk one.xml", "second");
    ASSERT_TRUE(waitUntil([&] { return folderHas("Inbox", "\"pid\": \"second\""); }));
    fs::rename(content / "Inbox", content / "Archive");
    // The pid must still be "second" in the new folder, and both conditions have to hold in the
    // same look.
    ASSERT_TRUE(waitUntil([&] { return folderHas("Archive", "\"pid\": \"second\"") && !folderHas("Inbox", "pid"); }));
    fs::remove_all(content / "Archive");
    // An empty part is found in any text, so the last condition asks only that the root still has
    // one when no package is left.
    EXPECT_TRUE(waitUntil([&] { return !folderHas("Archive", "pid") && folderHas("", ""); }));
}

TEST(ContentWatcher, AMissingContentFolderFailsAtCreation) {
    TempFolder root;
    // There is no fixture to clean up here, so the maker is freed by hand; the watcher's
    // constructor throws and leaves nothing to stop.
    auto* maker = new TXmlMaker(allDialectsSettings((root.path() / "none/").string()));
    EXPECT_ANY_THROW(TLocalFileWatcher w(*maker));
    maker->stopAndFree(true, 5000);
}

}  // namespace
}  // namespace mosaro
