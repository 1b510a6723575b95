/*
 * Works the configuration window through its controls, found by object name, and checks the window
 * state, the messages shown and the files on disk. WindowFixture gives each test its own window,
 * settings and a prompter that records messages in shown and takes its replies from answers, so a
 * reply must be set before the action that asks. Edits stay in the window or in memory until btnOK
 * saves them. Several tests therefore compare the files from before and after, or check that a
 * file is still absent.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <set>
#include <sstream>

#include "uiText.h"
#include "uploadSettings.h"
#include "windowFixture.h"

namespace mosaro::testing {
namespace {

// Being a set, the result forgets order and repeats: a line that only moved, or that now stands
// twice, does not count as a change.
std::set<std::string> lineSet(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    // Cuts trailing '\r' so that both kinds of line ending compare equal: for "a\r" the last other
    // character is at 0, and 0 + 1 keeps one character. An empty line gives npos, and npos + 1
    // wraps to 0, which yields "".
    for (std::string line; std::getline(in, line);) lines.insert(line.substr(0, line.find_last_not_of('\r') + 1));
    return lines;
}

// The lines of after that before does not have, and the other way round.
std::pair<std::set<std::string>, std::set<std::string>> lineChanges(const std::string& before,
                                                                    const std::string& after) {
    // An edited value turns up on both sides: a poll time going from 0 to 900 puts
    // "PollTimeSeconds=0" in removed and "PollTimeSeconds=900" in added.
    const auto b = lineSet(before), a = lineSet(after);
    std::set<std::string> added, removed;
    for (const auto& l : a)
        if (!b.count(l)) added.insert(l);
    for (const auto& l : b)
        if (!a.count(l)) removed.insert(l);
    return {added, removed};
}

// Key presses that carry their text, as an input method delivers them: QTest
// can only type Latin-1.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // With everything selected, the new text replaces the old value instead of being inserted into
    // it.
    edit->selectAll();
    // One event carries the whole string, so a character made of two UTF-16 units is not torn
    // apart. sendEvent delivers it before returning, which is why the event may live on the stack
    // and the caller can check the field at once.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(edit, &press);
}

void typeInto(QSpinBox* spin, const QString& text) {
    spin->setFocus();
    spin->selectAll();
    // Digits are within Latin-1, so QTest can type them here, and each key passes the spin box's
    // own validation as real typing does.
    QTest::keyClicks(spin, text);
}

// A click on the box or the round button itself, not the middle of a
// stretched control.
void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

// Mixes Latin-1 letters, characters beyond Latin-1 and an emoji that takes two UTF-16 units, so a
// lossy conversion anywhere between control and file alters the name.
const QString kUnicodeName = QString::fromUtf8("Grüße – 日本語 🎬");

TEST(ConfigWindowTest, EditsOnEachTabChangeTheFilesExactlyWhereTheyShould) {
    WindowFixture f;
    TConfigWindow& w = f.open();
    const std::string before = SettingsPlaces::read(f.iniPath);
    EXPECT_FALSE(w.isModified());
    // The caption follows the modified state: "&Close" while nothing has changed, "&Cancel" after
    // the first edit.
    EXPECT_EQ(f.child<QPushButton>("btnCancel")->text(), "&Close");

    typeInto(f.child<QLineEdit>("edLocation"), kUnicodeName);
    EXPECT_TRUE(w.isModified());
    EXPECT_EQ(f.child<QPushButton>("btnCancel")->text(), "&Cancel");
    f.showTab("tsBrowserUpload");
    click(f.child<QCheckBox>("cbBrowserEnabled"));
    f.showTab("tsRemoteContent");
    click(f.child<QCheckBox>("chkEnableRemote"));
    EXPECT_TRUE(f.child<QWidget>("pnlRemote")->isEnabled());
    // Typed in minutes but stored in seconds: 15 * 60 gives the PollTimeSeconds=900 expected
    // below.
    typeInto(f.child<QSpinBox>("edPollTime"), "15");
    f.showTab("tsNetwork");
    EXPECT_FALSE(f.child<QLineEdit>("edProxy")->isEnabled());
    // The choice must come before the typing: edProxy is disabled until then, and a disabled
    // widget drops key events.
    f.child<QComboBox>("cbProxy")->setCurrentIndex(1);
    EXPECT_TRUE(f.child<QLineEdit>("edProxy")->isEnabled());
    typeInto(f.child<QLineEdit>("edProxy"), "proxy.example");
    f.showTab("tsVideoEngine");
    click(f.child<QRadioButton>("radStandalone"));

    QTest::mouseClick(f.child<QPushButton>("btnOK"), Qt::LeftButton);
    EXPECT_FALSE(w.isModified());
    ASSERT_FALSE(f.prompter.shown.empty());
    EXPECT_EQ(f.prompter.shown.back(), "ask: Your settings were saved. Restart the Grüße Media Server service?");

    const auto [added, removed] = lineChanges(before, SettingsPlaces::read(f.iniPath));
    const std::string content = "file://" + f.vrxRoot + "content/";
    // Days are stored run together; the section's lists are written out.
    EXPECT_EQ(added, (std::set<std::string>{"Name=" + fromQt(kUnicodeName), "PollTimeSeconds=900", "Days=monwed",
                                            "BindAddress=", "RequireGroups=", "[Proxy]", "ProxyType=ptCustom",
                                            "ProxyServer=proxy.example", "V4MMSLinkString=" + content,
                                            "VideoLinkString=" + content + "%videopath%"}));
    // Only these three old lines go; the other expected lines are new to the file. Days was never
    // edited, yet its rewritten form counts as one line removed and one added.
    EXPECT_EQ(removed, (std::set<std::string>{"Name=Main library", "PollTimeSeconds=0", "Days=mon,wed"}));
    // The upload switch is stored in a file of its own, which is why it is missing from the ini
    // changes above.
    const std::string upload = SettingsPlaces::read(uploadSettingsPath(f.vrxRoot));
    EXPECT_NE(upload.find("\"enableUpload\":true"), std::string::npos) << upload;

    // What was saved comes back into the controls as it was typed.
    TVRXSettings reread(f.places.locations());
    EXPECT_EQ(toQt(reread.getServerOptionsName()), kUnicodeName);
}

TEST(ConfigWindowTest, CloseWithChangesAsksAndYesLeavesEveryFileAsItWas) {
    WindowFixture f;
    TConfigWindow& w = f.open();
    const std::string before = SettingsPlaces::read(f.iniPath);
    typeInto(f.child<QLineEdit>("edLocation"), "Renamed");
    f.showTab("tsAdvanced");  // hands the form to the model, writes nothing
    f.showTab("tsBrowserUpload");
    click(f.child<QCheckBox>("cbBrowserEnabled"));

    // A No keeps the window open with its edits; the Yes further down lets it close and drops
    // them.
    f.prompter.answers = {false};
    QTest::mouseClick(f.child<QPushButton>("btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(f.prompter.shown.back(), std::string("ask: ") + kCloseQuestion);

    f.prompter.answers = {true};
    w.close();  // the title bar asks as well
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(SettingsPlaces::read(f.iniPath), before);
    // Neither file is there before a save, so a stray write during the edits or the closing would
    // create it and be caught here.
    EXPECT_FALSE(std::filesystem::exists(uploadSettingsPath(f.vrxRoot)));
    EXPECT_FALSE(std::filesystem::exists(f.sites->iniPath()));
}

TEST(ConfigWindowTest, CloseWithoutChangesAsksNothing) {
    WindowFixture f;
    TConfigWindow& w = f.open();
    QTest::mouseClick(f.child<QPushButton>("btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(f.prompter.shown.empty());
}

TEST(ConfigWindowTest, ARefusedValueIsNamedShownAndNothingIsWritten) {
    WindowFixture f;
    TConfigWindow& w = f.open();
    const std::string before = SettingsPlaces::read(f.iniPath);
    typeInto(f.child<QLineEdit>("edLocation"), "Renamed");
    f.showTab("tsNetwork");
    // 70000 is above 65535, the highest port number, but the spin box takes the digits. The
    // refusal comes only when the form is read, on a save or on the way to the Advanced tab.
    typeInto(f.child<QSpinBox>("edServerPort"), "70000");

    QTest::mouseClick(f.child<QPushButton>("btnOK"), Qt::LeftButton);
    ASSERT_EQ(f.prompter.shown.size(), 1u);
    EXPECT_EQ(f.prompter.shown[0].rfind("error: ", 0), 0u);
    EXPECT_NE(f.prompter.shown[0].find("Port"), std::string::npos) << f.prompter.shown[0];
    // The window was on tsNetwork when OK was clicked, so the refusal itself must have brought
    // this tab to the front.
    EXPECT_EQ(w.tabs()->currentWidget()->objectName(), "tsGeneral");
    EXPECT_TRUE(w.isModified());
    EXPECT_EQ(SettingsPlaces::read(f.iniPath), before);
    // The new name was valid, but it must not reach the settings either: one bad value holds back
    // the whole form.
    EXPECT_EQ(f.settings->getServerOptionsName(), "Main library");

    // Going to the Advanced tab with the bad value is refused the same way.
    f.showTab("tsAdvanced");
    EXPECT_EQ(w.tabs()->currentWidget()->objectName(), "tsGeneral");
    // Exactly one more message, so a refused tab change reports the bad value once.
    EXPECT_EQ(f.prompter.shown.size(), 2u);
}

TEST(ConfigWindowTest, LinkModeRadiosSetBothLinkStrings) {
    WindowFixture f;
    TConfigWindow& w = f.open();
    f.showTab("tsVideoEngine");
    auto* wmv = f.child<QLineEdit>("edVideoLinkString");
    const std::string fileShare = "file://\\\\host.example.org\\gms\\";
    struct Case {
        const char* radio;
        std::string wmv;
    } cases[] = {{"radStandalone", "file://" + f.vrxRoot + "content/"}, {"radHTTP", "/content/"}};
    // The order matters: the last case leaves HTTP mode on, and the media server check below
    // expects to find that mode unchanged.
    for (const Case& c : cases) {
        click(f.child<QRadioButton>(c.radio));
        EXPECT_EQ(fromQt(wmv->text()), c.wmv) << c.radio;
        EXPECT_TRUE(f.child<QRadioButton>(c.radio)->isChecked()) << c.radio;
    }
    // No media server: the mode stays and the note tells what to set up.
    click(f.child<QRadioButton>("radMediaServer"));
    EXPECT_EQ(fromQt(wmv->text()), "/content/");
    EXPECT_TRUE(f.child<QRadioButton>("radHTTP")->isChecked());
    // isVisible is true only if every parent is visible too, so this check needs tsVideoEngine to
    // be the tab in front.
    EXPECT_TRUE(f.child<QLabel>("lblNote")->isVisible());
    EXPECT_FALSE(f.window->findChild<QAction*>("PublishAction")->isEnabled());
    // File sharing asks before it makes a share; No makes none.
    f.prompter.answers = {false};
    click(f.child<QRadioButton>("radFileSharing"));
    // The link changes to the share even though the answer was No; the answer decides only about
    // creating the share.
    EXPECT_EQ(fromQt(wmv->text()), fileShare);
    EXPECT_EQ(f.prompter.shown.back(), "ask: Create new network share resource \"gms\" on the local machine?");
    EXPECT_TRUE(w.isModified());
}

TEST(ConfigWindowTest, RemoteSitesAreEditedInMemoryAndWrittenBySave) {
    WindowFixture f;
    std::vector<TRemoteSite> script = {{true, "Branch", "branch.example", "10.0.0.1", "10.0.0.99"},
                                       {false, "Branch2", "b2.example", "10.1.0.1", "10.1.0.9"}};
    // The window is built here and not by f.open(), because the fake editor has to be in the
    // context before the constructor gets it. Storing the window in f.window keeps f.child
    // working.
    TConfigWindowContext context = f.context();
    // Stands in for the site dialog: the first call, from Add, gets "Branch" and the second, from
    // Edit, gets "Branch2". The script needs one entry per call, since front() on an empty vector
    // is undefined. Returning true means the dialog was accepted.
    context.editSite = [&script](QWidget*, TRemoteSite& site) {
        site = script.front();
        script.erase(script.begin());
        return true;
    };
    f.window = std::make_unique<TConfigWindow>(context);
    f.window->show();
    f.showTab("tsRemoteSites");
    auto* list = f.child<QTreeWidget>("RemoteServers");
    f.child<QPushButton>("AddSiteButton")->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "branch.example");
    // Adding a site does not select it, so Edit stays disabled until a row is made current.
    EXPECT_FALSE(f.child<QPushButton>("EditSiteButton")->isEnabled());
    list->setCurrentItem(list->topLevelItem(0));
    f.child<QPushButton>("EditSiteButton")->click();
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Branch2");
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(std::filesystem::exists(f.sites->iniPath()));

    f.child<QPushButton>("btnOK")->click();
    const std::string ini = SettingsPlaces::read(f.sites->iniPath());
    EXPECT_NE(ini.find("Name=Branch2"), std::string::npos) << ini;
    list->setCurrentItem(list->topLevelItem(0));
    f.child<QPushButton>("RemoveSiteButton")->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // The save had cleared the modified state; removing a site sets it again, as the file still
    // holds that site.
    EXPECT_TRUE(f.window->isModified());
}

TEST(ConfigWindowTest, UploadProfilesKeepOneDefaultAndReachSettingsJsonOnSave) {
    WindowFixture f;
    TConfigWindowContext context = f.context();
    context.editProfile = [](QWidget*, const QString&, TProfileEdit& edit) {
        // The two parameters are kept apart here and joined by a space in the file: "-vf" and
        // "scale=640:-2" become "-vf scale=640:-2".
        edit = {"Vorschau 日本", {"-vf", "scale=640:-2"}, true, false};
        return true;
    };
    f.window = std::make_unique<TConfigWindow>(context);
    f.window->show();
    f.showTab("tsBrowserUpload");
    click(f.child<QCheckBox>("cbBrowserEnabled"));
    // A cancelled folder choice leaves the field as it was.
    auto* folder = f.child<QLineEdit>("edBrowserUploadFolder");
    const QString before = folder->text();
    f.window->findChild<QAction*>("BrowseUploadFolder")->trigger();
    EXPECT_EQ(folder->text(), before);

    auto* list = f.child<QTreeWidget>("lvTranscode");
    f.child<QPushButton>("btnAddProfile")->click();
    // One profile was there already. The new one goes in at row 0 and pushes the default down to
    // row 1.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(fromQt(list->topLevelItem(0)->text(1)), "Vorschau 日本");
    list->setCurrentItem(list->topLevelItem(1));  // the native default
    // A Yes is ready, but it must not help: the default profile is refused with an error and both
    // rows stay.
    f.prompter.answers = {true};
    f.child<QPushButton>("btnRemoveProfile")->click();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(f.prompter.shown.back(), "error: Please select a new default before deleting this profile.");
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);  // the default cannot be disabled
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);

    f.child<QPushButton>("btnOK")->click();
    const std::string json = SettingsPlaces::read(uploadSettingsPath(f.vrxRoot));
    EXPECT_NE(json.find("\"enableUpload\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"params\":\"-vf scale=640:-2\""), std::string::npos) << json;
    // Parsing the written file again shows that the name survives the way out and back, and that
    // the new profile is still first.
    EXPECT_EQ(parseUploadSettings(json).profiles.at(0).name, "Vorschau 日本");
}

TEST(ConfigWindowTest, ManualPollWithoutProfilesSaysSoAndStartsNothing) {
    WindowFixture f;
    f.open();
    f.showTab("tsRemoteContent");
    click(f.child<QCheckBox>("chkEnableRemote"));
    QTest::mouseClick(f.child<QPushButton>("btnStartPoll"), Qt::LeftButton);
    EXPECT_EQ(
        f.prompter.shown,
        std::vector<std::string>{"info: No sync profiles have been defined. Please re-run the installation program."});
    // Caption and buttons keep their idle state, which shows that no poll began. A widget on a
    // hidden tab is never visible, so the btnEndPoll check has meaning only because
    // tsRemoteContent is in front.
    EXPECT_EQ(f.child<QPushButton>("btnStartPoll")->text(), "&Manual Poll");
    EXPECT_FALSE(f.child<QPushButton>("btnEndPoll")->isVisible());
    EXPECT_FALSE(f.child<QPushButton>("btnRebuild")->isEnabled());
}

}  // namespace
}  // namespace mosaro::testing
