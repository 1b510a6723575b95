/*
 * Runs a TXmlMaker and checks what its passes put into the store, how packages enter and leave it,
 * and how it handles live URLs. Packages are put in and announced with commit; a started maker
 * then rebuilds the TOCs in passes of its own, so the tests poll passCount or the store until the
 * result appears. Looking up details and removing packages work on the package list itself and
 * need no started maker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "contentTestSupport.h"
#include "letterPairs.h"
#include "xmlMaker.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

// Owns a running maker and stops it at the end of the test.
struct RunningMaker {
    // The maker is held by a plain pointer because the destructor hands it to stopAndFree, which
    // takes the place of a delete. Anything a callback captures by reference should be declared
    // with this in mind.
    explicit RunningMaker(TContentSettingsPtr s) : maker(new TXmlMaker(std::move(s))) {}
    ~RunningMaker() { maker->stopAndFree(true, 5000); }
    // Parses the text with the maker's own settings, so the package's entries match what that
    // maker builds, then commits. It may be called before start, in which case the first pass
    // finds the package.
    void put(const std::string& key, const std::string& xml) {
        maker->putPackage(key, TVodPackagePtr(packageFromText(key, xml, maker->settingsPtr())));
        maker->commit();
    }
    bool tocHas(TTocType type, const std::string& part) {
        return maker->store().getToc(type).text->find(part) != std::string::npos;
    }
    TXmlMaker* maker;
};

// The smallest package that loads, with pid and extra pasted in unescaped; both must already be
// valid XML.
std::string packageXml(const std::string& pid, const std::string& extra = "") {
    return "<video pid='" + pid + "' length='1'><lastmodified timestamp='1'/>" + extra + "</video>";
}

// An empty library still gets documents: eight types have at least their frame, while the other
// three stay empty.
TEST(XmlMaker, FirstPassBuildsEveryDocumentForAnEmptyLibrary) {
    RunningMaker m(allDialectsSettings());
    m.maker->start();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() >= 1; }));
    TXmlStore& store = m.maker->store();
    for (TTocType type :
         {tocV1, tocV1Scrambled, tocV2, tocV3, tocV3Admin, tocAudioPodcast, tocVideoPodcast, tocPodJson})
        EXPECT_FALSE(store.getToc(type).text->empty()) << type;
    for (TTocType type : {tocV3ListSite, tocNews, tocPodHtml}) EXPECT_TRUE(store.getToc(type).text->empty()) << type;
    // The scrambled document is the plain one turned into letter pairs. The two can be compared
    // because no package changes between the reads.
    EXPECT_EQ(*store.getToc(tocV1Scrambled).text, bytesToLetterPairs(*store.getToc(tocV1).text));
    EXPECT_EQ(*store.getToc(tocPodJson).text, "handleJSON([]);");
    // The root folder has an entry with an empty text; asking for it does not throw.
    EXPECT_EQ(*store.getFolderText("").text, "");
}

// With both skip flags set every TOC type stays empty, yet the pass still writes the folder texts,
// so these do not depend on the TOCs.
TEST(XmlMaker, DefaultsBuildOnlyTheFolderTexts) {
    auto s = allDialectsSettings();
    s->skipToc3 = true;
    s->skipBackwardsCompatibleTocs = true;
    RunningMaker m(s);
    m.put("Inbox\\a.xml", packageXml("a"));
    m.maker->start();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() >= 1; }));
    for (int type = 0; type < kTocTypeCount; ++type) EXPECT_TRUE(m.maker->store().getToc(TTocType(type)).text->empty());
    EXPECT_NE(m.maker->store().getFolderText("Inbox").text->find("\"pid\": \"a\""), std::string::npos);
}

TEST(XmlMaker, ChangesAndEmbargoesReachTheTocs) {
    RunningMaker m(allDialectsSettings());
    m.maker->start();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() >= 1; }));
    m.put("b.xml", packageXml("visible"));
    EXPECT_TRUE(waitUntil([&] { return m.tocHas(tocV3, "pid=\"visible\""); }));

    // Nothing signals the maker when the embargo ends: its own wait does.
    const std::int64_t embargo = nowLocalUnixMillis().value + 2000;
    m.put("c.xml", packageXml("later", "<embargodate timestamp='" + std::to_string(embargo) + "'/>"));
    // The admin TOC lists packages under embargo, so finding it there proves that a pass has
    // handled the package. Without this wait, its absence from the public TOC would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return m.tocHas(tocV3Admin, "pid=\"later\""); }));
    // Guards the next line: on a machine so slow that the embargo is already over, the failure
    // shows up here.
    EXPECT_LT(nowLocalUnixMillis().value, embargo);
    EXPECT_FALSE(m.tocHas(tocV3, "pid=\"later\""));
    EXPECT_TRUE(waitUntil([&] { return m.tocHas(tocV3, "pid=\"later\""); }));
}

TEST(XmlMaker, LiveUrlsStartOnePollerEach) {
    auto s = allDialectsSettings();
    s->defaultLiveLinkUrl = "http://default/";
    RunningMaker m(s);
    std::mutex lock;
    std::vector<std::string> started;
    // The starter is called during a pass, away from the test's thread, so the list is locked on
    // both sides.
    m.maker->setLivePollerStarter([&](const std::string& url) {
        std::lock_guard guard(lock);
        started.push_back(url);
        return TLivePoller();
    });
    const std::string live = "<categories><c name='jq:liveLinkUrl'>http://live/</c></categories>";
    m.put("a.xml", packageXml("a", live));
    m.put("b.xml", packageXml("b", live));
    m.maker->start();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() >= 1; }));
    {
        std::lock_guard guard(lock);
        // Two packages share one URL and get one poller between them. The default URL comes first
        // and needs no package.
        EXPECT_EQ(started, (std::vector<std::string>{"http://default/", "http://live/"}));
    }
    EXPECT_TRUE(m.maker->isLiveUrl("http://live/"));
    EXPECT_TRUE(m.maker->keepPolling("http://live/"));

    // Read before the removals, so the wait below ends with a pass that comes after them and not
    // with an earlier one.
    const int passes = m.maker->passCount();
    m.maker->removePackage("a.xml");
    m.maker->removePackage("b.xml");
    m.maker->commit();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() > passes; }));
    EXPECT_FALSE(m.maker->isLiveUrl("http://live/"));
    // The answer turns false once no package names the URL, while the default URL keeps its
    // poller.
    EXPECT_FALSE(m.maker->keepPolling("http://live/"));
    EXPECT_TRUE(m.maker->keepPolling("http://default/"));
}

// The lookup takes the encoded document link, turns it back into the package and works without a
// pass. An unknown path throws instead of leaving the details blank.
TEST(XmlMaker, FindDetailsByDocumentPath) {
    RunningMaker m(allDialectsSettings());
    m.put("Inbox\\Talk one.xml", packageXml("42", "<title>T</title>"));
    TSimplePackageDetails d;
    m.maker->findDetails("/content/Inbox/Talk%20one.files/", d);
    EXPECT_EQ(d.pid, "42");
    EXPECT_EQ(d.title, "T");
    EXPECT_THROW(m.maker->findDetails("/content/Other.files/", d), CollectionElementMissingException);
}

// A folder's removal takes the folder's packages and nothing that only
// shares the start of its name.
TEST(XmlMaker, PackagesGoByKeyByFolderAndByRescan) {
    RunningMaker m(allDialectsSettings());
    for (const char* key : {"Inbox\\a.xml", "Inbox\\Sub\\b.xml", "Inbox2\\c.xml", "Inbox.xml"})
        m.put(key, packageXml(key));
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto& [key, package] : m.maker->packages()) out.push_back(key);
        return out;
    };
    // The order is not plain byte order: in both lists a key inside a folder comes before a file
    // at the same level, so Inbox2\c.xml precedes Inbox.xml although '.' sorts before '2'.
    EXPECT_EQ(m.maker->removePackages("Inbox"), (std::vector<std::string>{"Inbox\\Sub\\b.xml", "Inbox\\a.xml"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"Inbox2\\c.xml", "Inbox.xml"}));
    EXPECT_TRUE(m.maker->removePackages("Inbox").empty());
    // This call takes a whole key, so a folder's name matches nothing.
    EXPECT_FALSE(m.maker->removePackage("Inbox"));
    // The list says what may stay: Inbox2\c.xml is dropped, and New.xml is not added, since a key
    // alone brings no package. Repeating it with the one remaining key changes nothing and returns
    // false.
    EXPECT_TRUE(m.maker->replaceAll({"Inbox.xml", "New.xml"}));
    EXPECT_EQ(keys(), (std::vector<std::string>{"Inbox.xml"}));
    EXPECT_FALSE(m.maker->replaceAll({"Inbox.xml"}));
    EXPECT_TRUE(m.maker->removePackage("Inbox.xml"));
    EXPECT_TRUE(keys().empty());
}

// The poller of a new live URL may ask the maker about its URL at once.
TEST(XmlMaker, APollerStartedByAPassMayAskTheMaker) {
    auto s = allDialectsSettings();
    s->defaultLiveLinkUrl = "http://default/";
    RunningMaker m(s);
    std::atomic<int> answers{0};
    // Calls back into the maker from inside the pass. If the pass held a lock that these two calls
    // need, it would hang here and the wait below would fail.
    m.maker->setLivePollerStarter([&](const std::string& url) {
        if (m.maker->keepPolling(url) && m.maker->isLiveUrl(url)) ++answers;
        return TLivePoller();
    });
    m.maker->start();
    ASSERT_TRUE(waitUntil([&] { return m.maker->passCount() >= 1; }));
    EXPECT_EQ(answers.load(), 1);
}

}  // namespace
}  // namespace mosaro
