// The Qt side of the tray, headless: the icon adapter's tooltip rules and
// missing menu, the menu's items and what they start, the application title.
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "appTitle.h"
#include "logHandler.h"
#include "qtTestApp.h"
#include "serviceTrayIcon.h"
#include "statePictures.h"
#include "trayMenuView.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Lengths are counted in UTF-16 units, the size of a QString, so a character outside the basic
// plane counts as two. With 126 letters before the emoji, its pair would fill units 127 and 128.
// Keeping the first half alone would leave a broken character, so the result is 126 units. With
// 125 letters the pair ends exactly at 127 and only the "b" is dropped.
TEST(ServiceTrayIcon, TooltipsAreCutAtACharacterBoundary) {
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        int units;
    } cases[] = {
        {"short text stays", QStringLiteral("abc"), 3},
        {"127 units stay", QString(127, 'a'), 127},
        {"longer is cut to 127", QString(300, 'a'), 127},
        {"a pair across the limit goes whole", QString(126, 'a') + smile, 126},
        {"a pair before the limit stays", QString(125, 'a') + smile + "b", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString cut = TServiceTrayIcon::cutToUnits(c.text, TServiceTrayIcon::kMaxTooltipUnits);
        EXPECT_EQ(cut.size(), c.units);
        // A text that ends in a high surrogate has lost the second half of a pair. The length
        // check alone would not name that cause.
        EXPECT_FALSE(cut.back().isHighSurrogate());
    }
}

TEST(ServiceTrayIcon, SameTooltipIsSentOnceAndLineBreaksBecomeNewlines) {
    test::qtTestApp();
    TServiceTrayIcon& icon = TServiceTrayIcon::getInstance(statePicture(0));
    // The icon comes from getInstance, so other tests in this process may already have sent
    // tooltips through it. Only the difference from this starting count means anything.
    const int before = icon.tooltipsSent();
    icon.setTooltip("Mosaro\r\nRunning\r\nhttp://10.0.0.5:2510");
    icon.setTooltip("Mosaro\r\nRunning\r\nhttp://10.0.0.5:2510");
    // Two equal calls raise the count by one, so the repeat was recognised and not passed on.
    EXPECT_EQ(icon.tooltipsSent(), before + 1);
    EXPECT_EQ(icon.systemIcon().toolTip(), QStringLiteral("Mosaro\nRunning\nhttp://10.0.0.5:2510"));
    icon.setTooltip("Mosaro\r\nStopped");
    EXPECT_EQ(icon.tooltipsSent(), before + 2);
}

TEST(ServiceTrayIcon, AClickWithoutMenuLogsAndShowsNothing) {
    test::qtTestApp();
    // Held by a static pointer and not deleted, so the handler outlives the test and no destructor
    // runs at exit.
    static auto* log = new TLogHandler();  // never started: lines stay in memory
    TServiceTrayIcon& icon = TServiceTrayIcon::getInstance(statePicture(0));
    // The rest of the test depends on this: with a menu set, popupAt would have something to show.
    ASSERT_EQ(icon.popupMenu(), nullptr);
    icon.popupAt(QPoint(10, 10));
    EXPECT_NE(log->getRecentLines(5).find("Failed to show popup menu: no popup menu set"), std::string::npos);
}

class TrayMenuViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApp();
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, so TearDown has to empty the place for the next one.
        dir = fs::temp_directory_path() / ("tray-menu-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Stands in for the configuration utility: records its arguments.
        std::ofstream(dir / "MR4Cfg") << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                                      << "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n";
        ::chmod((dir / "MR4Cfg").c_str(), 0755);
        // The view gets the folder with its closing slash, and a callback that only counts, so the
        // test program goes on after a quit request.
        view = std::make_unique<TTrayMenuView>(dir.string() + "/", [this] { ++quits; });
    }
    void TearDown() override { fs::remove_all(dir); }

    // The menu as a flat list from top to bottom, with "-" for a separator, so one comparison
    // covers both order and grouping.
    QStringList texts() const {
        QStringList out;
        for (QAction* a : view->menu().actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // Finds an item by its object name, which does not depend on the visible text. Gives nullptr
    // when no item matches, so callers check before they use it.
    QAction* item(const char* objectName) const {
        for (QAction* a : view->menu().actions())
            if (a->objectName() == objectName) return a;
        return nullptr;
    }
    // What the stand-in was started with ("" when it did not run in time).
    std::string startedWith() const {
        // Waits up to 500 rounds of 10 ms, about five seconds. The script writes args.tmp and then
        // renames it, so once "args" exists its content is complete.
        for (int i = 0; i < 500 && !fs::exists(dir / "args"); ++i) waitBriefly(10);
        std::ifstream in(dir / "args");
        std::stringstream s;
        s << in.rdbuf();
        // Removed after reading, or the next case would find this answer and not wait for its own.
        fs::remove(dir / "args");
        return s.str();
    }
    static void waitBriefly(int ms) {
        QCoreApplication::processEvents();
        ::usleep(ms * 1000);
    }

    fs::path dir;
    std::unique_ptr<TTrayMenuView> view;
    int quits = 0;
};

TEST_F(TrayMenuViewTest, MenuHoldsAddressesAboveTheFixedItems) {
    EXPECT_EQ(texts(), (QStringList{"-", "St&art", "&Stop", "-", "&Configure...", "-", "&Hide Icon"}));
    view->setAddressItems({"http://192.168.1.9:2510", "http://10.0.0.5:2510"});
    EXPECT_EQ(texts(), (QStringList{"http://192.168.1.9:2510", "http://10.0.0.5:2510", "-", "St&art", "&Stop", "-",
                                    "&Configure...", "-", "&Hide Icon"}));
    EXPECT_EQ(view->addressItems(), (std::vector<std::string>{"http://192.168.1.9:2510", "http://10.0.0.5:2510"}));
    // A second call replaces the earlier addresses: the one new address is followed directly by
    // the separator.
    view->setAddressItems({"http://10.0.0.7:2510"});
    EXPECT_EQ(texts().first(2), (QStringList{"http://10.0.0.7:2510", "-"}));
    ASSERT_NE(item("divExit"), nullptr);
    EXPECT_TRUE(item("divExit")->isSeparator());

    // The menu is never shown, so its style and size have to be settled by hand before grab can
    // draw it.
    view->menu().ensurePolished();
    view->menu().adjustSize();
    ASSERT_TRUE(view->menu().grab().save(QString::fromStdString(test::screenshotPath("tray-menu-offscreen"))));
}

TEST_F(TrayMenuViewTest, StartStopConfigureRunTheConfigurationUtility) {
    struct Case {
        const char* item;
        // The script prints each argument followed by a bar, so "start" arrives as "start|". With
        // no arguments printf still runs its format once and leaves a lone "|".
        std::string args;
    } cases[] = {{"mnuStart", "start|"}, {"mnuStop", "stop|"}, {"mnuConfigure", "|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_NE(item(c.item), nullptr);
        item(c.item)->trigger();
        EXPECT_EQ(startedWith(), c.args);
    }
    item("mnuHideIcon")->trigger();
    EXPECT_EQ(quits, 1);
}

// QDesktopServices calls its handler by slot name, which needs the meta-object from Q_OBJECT. As
// the class lives in a .cpp file, the .moc file is included at the end.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(TrayMenuViewTest, AnAddressItemOpensItsUrl) {
    UrlRecorder recorder;
    // From here on http addresses go to the recorder and no browser is started.
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    view->setAddressItems({"http://10.0.0.5:2510"});
    view->menu().actions().first()->trigger();
    // The registration is global and holds a pointer to the local recorder, so it is taken back
    // before the recorder goes away.
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl("http://10.0.0.5:2510")}));
}

TEST(ApplicationTitle, StoredUntilAWindowThenSentOnlyWhenChanged) {
    setApplicationTitle("Mosaro 4 Tray");
    EXPECT_EQ(applicationTitle(), "Mosaro 4 Tray");
    std::string window = "old";
    int sets = 0;
    // The two functions read and write the title of a pretend window. The writer counts its calls,
    // which shows when a title is really sent.
    attachTitleWindow({[&] { return window; },
                       [&](const std::string& t) {
                           window = t;
                           ++sets;
                       }});
    EXPECT_EQ(window, "Mosaro 4 Tray");  // the pending title goes to the window
    setApplicationTitle("Mosaro 4 Tray");
    EXPECT_EQ(sets, 1);  // the window's own title again changes nothing
    // Changes the window behind the module's back: reading the title must ask the window and not
    // return a stored copy.
    window = "changed elsewhere";
    EXPECT_EQ(applicationTitle(), "changed elsewhere");
    setApplicationTitle("Motto \xC3\xA9");
    EXPECT_EQ(window, "Motto \xC3\xA9");
    // Both functions refer to local variables, so they are detached before the test returns.
    attachTitleWindow({});
}

}  // namespace
}  // namespace mosaro

#include "trayQt_test.moc"
