/*
 * Checks the store that keeps the finished TOC and folder texts with their change times. Texts go
 * in by setToc, or by setFolderText between beginFolderPass and endFolderPass, and come out as
 * snapshots. A manual clock makes the times exact: a time moves when a text really changes, not
 * when it is merely written again.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "xmlStore.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

TEST(XmlStore, TocTextsChangeOnlyWhenDifferent) {
    contentTestLog();
    ManualClock clock(UtcUnixMillis(1000));
    TXmlStore store(clock);
    // Before the first setToc a text is empty but present, and the change time is 0.
    EXPECT_EQ(*store.getToc(tocV2).text, "");
    EXPECT_EQ(store.getChangeTime(), UtcUnixMillis(0));
    store.setToc(tocV2, "<a/>");
    const TTocSnapshot first = store.getToc(tocV2);
    EXPECT_EQ(*first.text, "<a/>");
    EXPECT_EQ(first.changeTime, UtcUnixMillis(1000));
    clock.advance(500);
    store.setToc(tocV2, "<a/>");
    EXPECT_EQ(store.getChangeTime(), UtcUnixMillis(1000));
    store.setToc(tocV2, "<b/>");
    EXPECT_EQ(store.getChangeTime(), UtcUnixMillis(1500));
    // A reader's text stays valid after a rebuild replaced it.
    EXPECT_EQ(*first.text, "<a/>");
    // The count is one past the last valid type.
    EXPECT_ANY_THROW(store.getToc(static_cast<TTocType>(kTocTypeCount)));
}

TEST(XmlStore, FolderPasses) {
    contentTestLog();
    ManualClock clock(UtcUnixMillis(1000));
    TXmlStore store(clock);
    store.beginFolderPass();
    store.setFolderText("Inbox", "1");
    store.setFolderText("Talk", "2");
    store.endFolderPass();
    EXPECT_EQ(*store.getFolderText("Inbox").text, "1");
    EXPECT_EQ(store.getFolderTime("Talk"), UtcUnixMillis(1000));

    // The same texts again change no time.
    clock.advance(100);
    store.beginFolderPass();
    store.setFolderText("Inbox", "1");
    store.setFolderText("Talk", "2");
    store.endFolderPass();
    EXPECT_EQ(store.getChangeTime(), UtcUnixMillis(1000));
    EXPECT_EQ(store.getFolderTime("Inbox"), UtcUnixMillis(1000));

    // A folder left out loses its text; its time becomes the pass's.
    clock.advance(100);
    store.beginFolderPass();
    store.setFolderText("Inbox", "1");
    store.endFolderPass();
    // Talk keeps a time after its text is gone: 1000 plus two steps of 100 gives 1200. Inbox was
    // written again unchanged and stays at 1000.
    EXPECT_THROW(store.getFolderText("Talk"), CollectionElementMissingException);
    EXPECT_EQ(store.getFolderTime("Talk"), UtcUnixMillis(1200));
    EXPECT_EQ(store.getFolderTime("Inbox"), UtcUnixMillis(1000));
    EXPECT_EQ(store.getChangeTime(), UtcUnixMillis(1200));
    // A folder that has had no text at all throws, unlike Talk, which was removed.
    EXPECT_THROW(store.getFolderTime("Never"), CollectionElementMissingException);
}

}  // namespace
}  // namespace mosaro
