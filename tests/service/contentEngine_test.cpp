/*
 * Compares the documents the content engine builds for one library when it gets there by different
 * routes. A library of packages is written to a temporary folder, a watcher reads it into a maker,
 * and the maker's store yields the tables of contents and folder texts. One test sets a single
 * reader thread against eight, the other sets live changes against a cold start over the changed
 * tree. Documents may be taken only after settle() has returned true, since building goes on in
 * the background.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "contentTestSupport.h"
#include "contentWatcher.h"
#include "xmlMaker.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;
namespace fs = std::filesystem;

// The title is put in unescaped and serves as the topic category too, so it must be valid XML
// text, and a new title also changes the categories. The extra text lands inside the video
// element.
std::string packageXml(const std::string& pid, const std::string& title, const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"" + pid +
           "\" length=\"12\"><creationdate timestamp=\"1356000000000\"/><title>" + title +
           "</title><categories><c name=\"jq:podcast\">mp4</c><c name=\"topic\">" + title + "</c></categories>" +
           extra + "</video>";
}

// Names that sort differently by bytes, by case and by accents, at several depths.
const std::vector<std::string> kFolders = {"Inbox",       "inbox", "Été", "Ete", "Talks/2024", "Talks/2024/Spring",
                                           "Talks/Ärger", "Z"};

// Writes a library of about a hundred packages, one broken and one embargoed.
void writeLibrary(const fs::path& content) {
    // Counts across all folders, so the pids p0 to p95 are unique although i starts again in each
    // folder. Titles count down while file names count up: i = 0 gives "Item 0B0.xml" with the
    // title "12) Title é 0", so order by title differs from order by file name.
    int n = 0;
    for (const std::string& folder : kFolders)
        for (int i = 0; i < 12; ++i, ++n)
            writeFile(
                content / folder / ("Item " + std::to_string(i % 5) + (i % 2 ? "a" : "B") + std::to_string(i) + ".xml"),
                packageXml("p" + std::to_string(n), std::to_string(12 - i) + ") Title é " + std::to_string(n)));
    writeFile(content / "Root talk.xml", packageXml("root", "At the root"));
    // Cut off in the middle of a tag, so it never becomes a package and is not part of
    // kLibraryCount.
    writeFile(content / "Inbox" / "Broken.xml", "<video pid=");
    writeFile(content / "Z" / "Later.xml",
              packageXml("later", "Embargoed", "<embargodate timestamp=\"4102444800000\"/>"));
}

// The defaulted comparison covers both maps, so a difference in a single document makes two
// results unequal.
struct Documents {
    std::map<int, std::string> tocs;
    std::map<std::string, std::string> folders;  // "-" for a folder without text
    bool operator==(const Documents&) const = default;
};

// Runs a maker and a watcher over the folder until the map holds `count`
// packages and no pass has run for a while.
class Engine {
public:
    Engine(const fs::path& content, bool allDialects, int readers) {
        auto s = allDialectsSettings(content.string() + "/");
        s->skipToc3 = s->skipBackwardsCompatibleTocs = !allDialects;
        // Both objects are ended through stopAndFree, which is why they are held as raw pointers
        // and never deleted here.
        maker = new TXmlMaker(s);
        watcher = new TLocalFileWatcher(*maker);
        watcher->setReaderThreads(readers);
        watcher->setQuietPeriodMs(100);
        maker->start();
        watcher->start();
    }
    ~Engine() {
        // The watcher holds a reference to the maker, so it has to stop before the maker is freed.
        watcher->stopAndFree(true, 5000);
        maker->stopAndFree(true, 5000);
    }
    // The package count alone is not enough, because the documents are built in later passes.
    // After the count is right, at least one pass must have run and none may be added during 300
    // ms. It gives up after 100 such rounds, about 30 seconds.
    bool settle(int count) {
        if (!waitUntil([&] { return maker->packageCount() == count; })) return false;
        for (int i = 0; i < 100; ++i) {
            const int passes = maker->passCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (passes == maker->passCount() && passes > 0) return true;
        }
        return false;
    }
    Documents documents() const {
        Documents d;
        // The podcasts carry the time of their build.
        static const std::regex buildDate("<lastBuildDate>[^<]*</lastBuildDate>");
        for (int t = 0; t < kTocTypeCount; ++t)
            d.tocs[t] = std::regex_replace(*maker->store().getToc(TTocType(t)).text, buildDate, "");
        std::vector<std::string> names = kFolders;
        // Adds the root, a folder that appears only in the second test, and names with no packages
        // directly in them, so that a missing text is compared as well.
        names.insert(names.end(), {"", "Root talk", "New", "Talks"});
        for (const std::string& f : names) {
            try {
                d.folders[f] = *maker->store().getFolderText(f).text;
            } catch (const std::exception&) {
                d.folders[f] = "-";
            }
        }
        return d;
    }
    TXmlMaker* maker;
    TLocalFileWatcher* watcher;
};

// 8 folders of 12 packages plus "Root talk" and the embargoed "Later" make 98.
const int kLibraryCount = static_cast<int>(kFolders.size()) * 12 + 2;

TEST(ContentEngine, ParallelColdStartGivesTheSerialDocuments) {
    TempFolder root;
    writeLibrary(root.path() / "content");
    for (bool all : {true, false}) {
        Documents serial, parallel;
        {
            Engine e(root.path() / "content", all, 1);
            ASSERT_TRUE(e.settle(kLibraryCount));
            serial = e.documents();
        }
        {
            Engine e(root.path() / "content", all, 8);
            ASSERT_TRUE(e.settle(kLibraryCount));
            parallel = e.documents();
        }
        // Guards against two equal but empty results: a folder with packages must have a text,
        // while "Talks", which holds only subfolders, has none.
        EXPECT_NE(serial.folders["Talks/2024/Spring"], "-");
        EXPECT_EQ(serial.folders["Talks"], "-");
        EXPECT_TRUE(serial == parallel) << "all dialects: " << all;
    }
}

// Changes applied to a running engine leave what a cold start over the
// result builds.
TEST(ContentEngine, IncrementalChangesGiveTheFullRebuild) {
    for (bool all : {false, true}) {
        TempFolder root;
        const fs::path content = root.path() / "content";
        writeLibrary(content);
        Documents changed, rebuilt;
        {
            Engine e(content, all, 4);
            // Waits for the first build, so that the changes below meet a running engine and not
            // its initial scan.
            ASSERT_TRUE(e.settle(kLibraryCount));
            writeFile(content / "Inbox" / "Item 0B0.xml", packageXml("retitled", "0) First now"));
            writeFile(content / "New" / "Fresh.xml", packageXml("fresh", "Fresh"));
            fs::remove(content / "Ete" / "Item 1a1.xml");
            fs::rename(content / "Été" / "Item 2B2.xml", content / "Ete" / "Moved.xml");
            fs::remove_all(content / "inbox");
            // The retitled and the moved file leave the count alone, "Fresh" adds one, the removal
            // in "Ete" takes one away and "inbox" takes twelve: 98 - 12 = 86.
            ASSERT_TRUE(e.settle(kLibraryCount - 12));
            changed = e.documents();
        }
        {
            Engine e(content, all, 4);
            ASSERT_TRUE(e.settle(kLibraryCount - 12));
            rebuilt = e.documents();
        }
        EXPECT_EQ(changed.folders["inbox"], "-");
        EXPECT_NE(changed.folders["New"].find("fresh"), std::string::npos);
        EXPECT_TRUE(changed == rebuilt) << "all dialects: " << all;
    }
}

}  // namespace
}  // namespace mosaro
