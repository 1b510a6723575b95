/*
 * Tests the parts of the configuration program one by one, from text conversion and single widgets
 * up to the log tab, the service buttons and the dialogs. It then draws every tab and several
 * dialogs to image files and starts the real program without a display. WindowFixture supplies
 * settings, folders and a recording prompter where a part needs them; tests without it call
 * qtTestApp first, because Qt needs an application object before the first widget. Dialogs are
 * shown without blocking, so a test can go on to work them itself.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <sys/file.h>

#include "advancedGridModel.h"
#include "announceWindow.h"
#include "childProcess.h"
#include "editDialogs.h"
#include "gridDelegate.h"
#include "logViewTab.h"
#include "serviceWaitDialog.h"
#include "shadowLabel.h"
#include "uiText.h"
#include "windowFixture.h"

namespace mosaro::testing {
namespace {

const std::string kMixed = "Grüße – 日本語 🎬";

TEST(UiTextTest, Utf8SurvivesEveryKindOfControl) {
    test::qtTestApp();
    QLabel label;
    QPushButton button;
    QLineEdit edit;
    QPlainTextEdit memo;
    QComboBox combo;
    // A combo box without items can hold free text only when it is editable.
    combo.setEditable(true);
    // The list type is spelled out because pointers to five different classes give the compiler no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{&label, &button, &edit, &memo, &combo}) {
        setUiText(w, kMixed);
        EXPECT_EQ(uiText(w), kMixed) << w->metaObject()->className();
    }
    // The same text again changes nothing, so no change handler runs.
    int changes = 0;
    QObject::connect(&memo, &QPlainTextEdit::textChanged, [&changes] { ++changes; });
    setUiText(&memo, kMixed);
    EXPECT_EQ(changes, 0);
    QTreeWidgetItem item({toQt(kMixed)});
    EXPECT_EQ(fromQt(item.text(0)), kMixed);
}

TEST(UiTextTest, TheTitleIsCutAt254UnitsNeverInsideACharacter) {
    test::qtTestApp();
    QWidget window;
    // 253 letters and an emoji of two UTF-16 units make 255, one more than the limit. Cutting at
    // 254 would leave half of the emoji, which is not valid UTF-8 once converted, so the whole
    // emoji goes and 253 letters remain.
    window.setWindowTitle(QString(253, 'a') + QString::fromUtf8("🎬"));
    EXPECT_EQ(getTitleUtf8(&window), std::string(253, 'a'));
    setUiText(&window, kMixed);
    EXPECT_EQ(getTitleUtf8(&window), kMixed);
}

// Only exact matches count, so edge pixels blended with the background are left out. The
// comparison adds 0 or 1 for each pixel.
int pixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

TEST(ShadowLabelTest, TheShadowIsDrawnOnlyWhenEnabledAndAway) {
    test::qtTestApp();
    const QRgb grey = qRgb(128, 128, 128);
    // A distance of 0 puts the shadow right behind the text and a disabled label has none, so the
    // grey is expected in the first case only.
    struct Case {
        int distance;
        bool enabled;
        bool shadow;
    } cases[] = {{2, true, true}, {0, true, false}, {2, false, false}};
    for (const Case& c : cases) {
        ShadowLabel label("Mosaro ÄÖ");
        label.setShadowColor(QColor(grey));
        label.setShadowDistance(c.distance);
        label.setEnabled(c.enabled);
        label.resize(label.sizeHint());
        EXPECT_EQ(pixelsOf(label.grab().toImage(), grey) > 0, c.shadow) << c.distance << c.enabled;
    }
    // Qt reads "&" as the mark of a shortcut key, so hardly any text is left to measure, yet the
    // width must stay above zero.
    ShadowLabel empty("&");
    EXPECT_GT(empty.sizeHint().width(), 0);
}

TEST(GridDelegateTest, CombosCommitTheirChoiceAndPasswordsNeverTakeTheMask) {
    WindowFixture f;
    TAdvancedGridModel model;
    model.fill(*f.settings);
    // The rows are looked up by their editor role, not by number, so the test holds when settings
    // are added or moved. -1 means not found and is ruled out before use.
    int boolean = -1, level = -1, password = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        const int editor = model.index(r, 2).data(TAdvancedGridModel::EditorRole).toInt();
        if (editor == TAdvancedGridModel::BooleanEditor && boolean < 0) boolean = r;
        if (editor == TAdvancedGridModel::LogLevelEditor) level = r;
        if (editor == TAdvancedGridModel::PasswordEditor && password < 0) password = r;
    }
    ASSERT_TRUE(boolean >= 0 && level >= 0 && password >= 0);
    TGridDelegate delegate;
    QWidget parent;
    // A boolean row is set both ways because its starting value is not known: at least one of the
    // two is then a real change.
    struct Case {
        int row;
        const char* choice;
    } cases[] = {{boolean, "true"}, {boolean, "false"}, {level, "FINEST"}};
    for (const Case& c : cases) {
        const QModelIndex cell = model.index(c.row, 2);
        auto* combo = qobject_cast<QComboBox*>(delegate.createEditor(&parent, {}, cell));
        ASSERT_NE(combo, nullptr);
        delegate.setEditorData(combo, cell);
        combo->setCurrentText(c.choice);
        delegate.setModelData(combo, &model, cell);
        EXPECT_EQ(cell.data().toString(), c.choice);
    }
    const QModelIndex secret = model.index(password, 2);
    const QString shown = secret.data().toString();
    auto* edit = qobject_cast<QLineEdit*>(delegate.createEditor(&parent, {}, secret));
    ASSERT_NE(edit, nullptr);
    delegate.setEditorData(edit, secret);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The field starts empty instead of holding the mask. With the mask in it, committing an
    // untouched editor would store the mask as the new password.
    EXPECT_EQ(edit->text(), "");
    delegate.setModelData(edit, &model, secret);  // left empty: kept
    EXPECT_EQ(secret.data().toString(), shown);
}

TEST(LogViewTabTest, ShowsTheNewestLogFiltersAndClearsOnlyIdleFiles) {
    WindowFixture f;
    const std::string logs = f.settings->getConfigDir() + "logs/";
    f.places.write(logs + "Mosaro4-2026-11.log", "#1\t2026-11-30 10:00:00\tSTATUS:  old month\n");
    // The log files are written moments apart, so this one is dated back 24 * 30 = 720 hours to
    // make its age agree with the month in its name.
    std::filesystem::last_write_time(logs + "Mosaro4-2026-11.log",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    f.places.write(logs + "Mosaro4-2026-12.log",
                   "#1\t2026-12-27 09:00:00.125\tSTATUS:  Server started on port 2510\n"
                   "#2\t2026-12-27 09:01:00\tWARNING:  Disk space low\n");
    f.places.write(logs + "helper/MR4Help-2026-12.log", "#1\t2026-12-27 09:00:00\tSTATUS:  helper\n");
    TLogViewTab tab(f.prompter, [](const std::string&) {});
    tab.setFolders(logs, logs + "config/");
    tab.refresh();
    auto* files = tab.findChild<QComboBox*>("cbLog");
    // Three logs were written but two are listed: the one in the helper subfolder is left out.
    ASSERT_EQ(files->count(), 2);
    EXPECT_EQ(files->itemText(0), "Mosaro4-2026-12");
    auto* view = tab.findChild<QTableView*>("LogView");
    ASSERT_EQ(view->model()->rowCount(), 2);
    // Row 0 holds the second line of the file, so the newest entry comes first.
    EXPECT_EQ(view->model()->index(0, 3).data().toString(), "Disk space low");
    // Typing waits for the timer; each key press starts it again.
    auto* filter = tab.findChild<QLineEdit*>("edFilter");
    auto* timer = tab.findChild<QTimer*>("FilterTimer");
    filter->setFocus();
    QTest::keyClicks(filter, "PORT");
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_TRUE(timer->isActive());
    // An interval of 0 lets the timer fire on the next turn of the event loop, which QTRY_COMPARE
    // runs while it waits. One row is left because "PORT" matches "port 2510" without regard to
    // case.
    timer->setInterval(0);
    timer->start();
    QTRY_COMPARE(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "STATUS");
    // The button takes effect at once, without the wait that typing has.
    tab.findChild<QPushButton*>("btnClearFilter")->click();
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(filter->text(), "");
    // The filter stays on during the clearing below. The November log has no such text and is
    // deleted all the same, so clearing goes by file and not by the rows in view.
    tab.setFilterText("PORT");

    // A file its program still writes stays; the idle one goes.
    const int fd = ::open((logs + "Mosaro4-2026-12.log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Plays the program that is still writing. A flock belongs to the open file description, so a
    // lock attempt through another open call conflicts with it even inside this process. It must
    // be held until clearLogs has returned; closing fd gives it up.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    f.prompter.answers = {true};
    tab.clearLogs();
    ::close(fd);
    EXPECT_EQ(f.prompter.shown.back().rfind("ask: Clearing logs permanently deletes", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(logs + "Mosaro4-2026-12.log"));
    EXPECT_FALSE(std::filesystem::exists(logs + "Mosaro4-2026-11.log"));
    // This log is idle as well, but clearing does not reach into the subfolder.
    EXPECT_TRUE(std::filesystem::exists(logs + "helper/MR4Help-2026-12.log"));
}

TEST(ServiceButtonsTest, StartRunsBehindTheWaitDialogAndTheButtonsFollow) {
    WindowFixture f;
    f.open();
    auto* start = f.child<QPushButton>("btnStart");
    EXPECT_TRUE(start->isEnabled());  // the helper is stopped
    // isVisibleTo asks whether the label would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(f.child<QLabel>("lblServicesStopped")->isVisibleTo(f.window.get()));
    start->click();
    // The button changes only after the start has run, and that needs the event loop, so the state
    // is polled for up to 30 seconds instead of being read once.
    QTRY_VERIFY_WITH_TIMEOUT(!start->isEnabled(), 30000);
    EXPECT_EQ(f.services.states[kHelperServiceName], ServiceState::running);
    EXPECT_TRUE(f.child<QPushButton>("btnStop")->isEnabled());
    EXPECT_FALSE(f.child<QLabel>("lblServicesStopped")->isVisibleTo(f.window.get()));
}

TEST(EditDialogTest, ASiteWithBlankFieldsIsRefusedAndTheDialogStays) {
    WindowFixture f;
    TRemoteSiteDialog dialog(f.prompter, {true, "Branch", "", "10.0.0.1", ""});
    // open() returns at once, where exec() would block until the dialog closed and accept() could
    // never be called from here.
    dialog.open();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    // Both blank fields are reported in a single message, so the user learns of them together.
    ASSERT_EQ(f.prompter.shown.size(), 1u);
    EXPECT_NE(f.prompter.shown[0].find("The server address cannot be blank"), std::string::npos);
    EXPECT_NE(f.prompter.shown[0].find("The end IP cannot be blank"), std::string::npos);
    TProfileDialog profile(f.prompter, "Add", {"", {}, true, false});
    profile.open();
    profile.accept();
    EXPECT_TRUE(profile.isVisible());
    EXPECT_EQ(f.prompter.shown.back(), "error: Profile must have a name.");
}

TEST(AnnounceWindowTest, EntriesAreEditedInTheListAndWrittenOnlyBySave) {
    WindowFixture f;
    const std::string folder = f.settings->getConfigDir();
    std::vector<std::string> captions;
    TAnnounceWindow window(f.prompter, folder, std::string(kTestSettingsKey),
                           [&captions](QWidget*, const QString& caption, TAnnounceFields& fields) {
                               captions.push_back(fromQt(caption));
                               fields = {true,  "Zentrale", "cx",  "cx.example", "admin", "geheim",
                                         "/cx", "Inbox",    "yes", "x",          "no"};
                               return true;
                           });
    window.show();
    // -1 asks for a new entry, while a row number edits that row; the captions checked below tell
    // the two apart.
    window.editEntry(-1);
    auto* view = window.findChild<QTableView*>("lvAnnounce");
    ASSERT_EQ(view->model()->rowCount(), 1);
    // The mask does not have one star for each of the six letters in "geheim", so it does not give
    // away the length.
    EXPECT_EQ(view->model()->index(0, 5).data().toString(), "*********");
    EXPECT_FALSE(std::filesystem::exists(folder + kAnnounceFileName));
    ASSERT_TRUE(window.save());
    const std::string text = SettingsPlaces::read(folder + kAnnounceFileName);
    EXPECT_NE(text.find("\"Name\":\"Zentrale\""), std::string::npos) << text;
    // The password must not stand in the file as plain text.
    EXPECT_EQ(text.find("geheim"), std::string::npos) << text;
    window.editEntry(0);
    EXPECT_EQ(captions, (std::vector<std::string>{"Add Advanced Announcement", "Edit Advanced Announcement"}));
    f.prompter.answers = {true};
    window.removeEntry(0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(f.prompter.shown.back(), "ask: Are you sure you wish to remove this entry?");
}

// Every tab and dialog as people see them, under build/screenshots/.
TEST(ScreenshotTest, EveryTabAndDialogIsDrawnComplete) {
    WindowFixture f;
    // Written before the window opens, so the log tab has rows to draw.
    f.places.write(f.settings->getConfigDir() + "logs/Mosaro4-2026-12.log",
                   "#1\t2026-12-27 09:00:00\tSTATUS:  Server gestartet – 日本語\n"
                   "#2\t2026-12-27 09:01:00\tWARNING:  Disk space low\n##New month.\n");
    TConfigWindow& w = f.open();
    w.resize(800, 600);
    setUiText(f.child<QLineEdit>("edLocation"), kMixed);
    // An ASSERT in here leaves only the lambda, so one failed picture does not stop the others
    // from being drawn.
    auto save = [](QWidget* widget, const std::string& name) {
        const QImage image = widget->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // If every pixel equals the top left one, the widget drew nothing but a flat area.
        EXPECT_NE(pixelsOf(image, image.pixel(0, 0)), image.width() * image.height()) << name;
        EXPECT_TRUE(image.save(QString::fromStdString(test::screenshotPath("config-" + name)))) << name;
    };
    for (int i = 0; i < w.tabs()->count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        // Lets the layout and other pending events of the tab change finish before the picture is
        // taken.
        QCoreApplication::processEvents();
        save(&w, "tab-" + std::to_string(i) + "-" + fromQt(w.tabs()->widget(i)->objectName()));
    }
    TRemoteSiteDialog site(f.prompter, {true, "Zürich", "zh.example", "10.0.0.1", "10.0.0.99"});
    site.show();
    save(&site, "dialog-remote-site");
    TProfileDialog profile(f.prompter, "Edit", {"Vorschau 日本", {"-vf scale=640:-2"}, true, true});
    profile.show();
    save(&profile, "dialog-profile");
    TAnnounceWindow announce(f.prompter, f.settings->getConfigDir(), std::nullopt, {});
    announce.show();
    save(&announce, "dialog-announce");
    TServiceWaitDialog wait(f.settings->getAppTitle(), TServiceControlMode::restart, f.control);
    wait.show();
    save(&wait, "dialog-wait");
}

TEST(ProgramTest, WithoutADisplayTheWindowSaysWhyAndFails) {
    const char* saved = std::getenv("DISPLAY");
    // Copied at once, because the pointer from getenv need not stay valid after unsetenv.
    const std::string display = saved ? saved : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string qpa = platform ? platform : "";
    ::unsetenv("QT_QPA_PLATFORM");
    // The child inherits this process's environment, so the variables are cleared here.
    // QT_QPA_PLATFORM has to go too: a platform such as offscreen would let the program start
    // without a display.
    TProgramResult r = runProgram({std::string(MOSARO_BIN_DIR) + "/MR4Cfg"}, 60000);
    // Put back before the checks, so these two variables are restored whatever the outcome. An
    // empty string means the variable was unset or empty, and it then stays unset.
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    if (!qpa.empty()) ::setenv("QT_QPA_PLATFORM", qpa.c_str(), 1);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("MR4Cfg: cannot open the configuration window: no display"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace mosaro::testing
