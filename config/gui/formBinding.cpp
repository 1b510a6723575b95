/*
 * Copies form values to and from the window's controls, finding each control by its type and
 * object name. showFormValues writes a TFormValues into the controls, and readFormValues builds a
 * new one from them on top of the values last shown. The two must stay in step: a field added to
 * one needs its counterpart in the other, under the same control name.
 */
#include "formBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "uiText.h"

namespace mosaro {
namespace {

// Callers use the result without a null test, so each name must match a control of that type below
// root. The assertion names the missing one in builds that have assertions on.
template <typename T>
T* control(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT_X(found, "formBinding", name);
    return found;
}

void setText(QWidget* root, const char* name, const std::string& text) {
    setUiText(control<QLineEdit>(root, name), text);
}
std::string text(QWidget* root, const char* name) { return uiText(control<QLineEdit>(root, name)); }
void setChecked(QWidget* root, const char* name, bool on) { control<QCheckBox>(root, name)->setChecked(on); }
bool checked(QWidget* root, const char* name) { return control<QCheckBox>(root, name)->isChecked(); }
// A spin box limits the value to its range, so a number outside it is read back as the nearest
// limit.
void setNumber(QWidget* root, const char* name, int value) { control<QSpinBox>(root, name)->setValue(value); }
int number(QWidget* root, const char* name) { return control<QSpinBox>(root, name)->value(); }
void setIndex(QWidget* root, const char* name, int index) { control<QComboBox>(root, name)->setCurrentIndex(index); }
int index(QWidget* root, const char* name) { return control<QComboBox>(root, name)->currentIndex(); }

// The day boxes are numbered from 0, like the array: day 2 is "cbDay2".
QCheckBox* dayBox(QWidget* root, std::size_t day) { return root->findChild<QCheckBox*>(QString("cbDay%1").arg(day)); }

}  // namespace

void showFormValues(QWidget* root, const TFormValues& v) {
    setText(root, "edLocation", v.name);
    setChecked(root, "cbAnnounceRemote", v.announceRemote);
    setText(root, "edDefaultInbox", v.defaultFolder);
    setNumber(root, "edServerPort", v.serverPort);
    setText(root, "edBrowserUploadFolder", v.uploadFolder);
    setIndex(root, "cbBrowserSecurityModel", v.securityIndex);
    setText(root, "edUsername", v.filestoreUsername);
    // A locked password is shown as an empty field, so its text does not reach the screen. The
    // locked flag stays in the values and is carried along by readFormValues, which lets an empty
    // field be told from a password that was cleared.
    setText(root, "edPassword", v.filestorePasswordLocked ? "" : v.filestorePassword);
    setText(root, "edAddress", v.filestoreAddress);
    for (std::size_t d = 0; d < v.days.size(); ++d) dayBox(root, d)->setChecked(v.days[d]);
    setText(root, "edStartTime", v.startTime);
    setText(root, "edStopTime", v.stopTime);
    setChecked(root, "chkEnableRemote", v.poll.enabled);
    setNumber(root, "edPollTime", v.poll.minutes);
    // Set directly as well, because toggled is not emitted when the box already had this state,
    // and the panel would then keep its old one.
    enableRemotePanel(root, v.poll.enabled);
    setText(root, "edDestSubfolder", v.destSubfolder);
    setIndex(root, "cbProxy", v.proxyCombo);
    setText(root, "edProxy", v.proxyServer);
    setNumber(root, "edProxyPort", v.proxyPort);
    setText(root, "edProxyUsername", v.proxyUsername);
    setText(root, "edProxyPassword", v.proxyPasswordLocked ? "" : v.proxyPassword);
    setText(root, "edProxyDomain", v.proxyDomain);
    setText(root, "edRemotePassword", v.adminPasswordLocked ? "" : v.adminPassword);
    setText(root, "edVideoLinkString", v.v4MMSLinkString);
    setText(root, "edFlashLinkString", v.v4FlashLinkString);
}

TFormValues readFormValues(QWidget* root, const TFormValues& shown) {
    // Starting from the shown values keeps what no control holds, such as the locked flags of the
    // passwords; a blank structure would lose them.
    TFormValues v = shown;
    v.name = text(root, "edLocation");
    v.announceRemote = checked(root, "cbAnnounceRemote");
    v.defaultFolder = text(root, "edDefaultInbox");
    v.serverPort = number(root, "edServerPort");
    v.uploadFolder = text(root, "edBrowserUploadFolder");
    v.securityIndex = index(root, "cbBrowserSecurityModel");
    v.filestoreUsername = text(root, "edUsername");
    v.filestorePassword = text(root, "edPassword");
    v.filestoreAddress = text(root, "edAddress");
    for (std::size_t d = 0; d < v.days.size(); ++d) v.days[d] = dayBox(root, d)->isChecked();
    v.startTime = text(root, "edStartTime");
    v.stopTime = text(root, "edStopTime");
    // Replaces the whole poll value; the order is the enabled flag, then the minutes.
    v.poll = {checked(root, "chkEnableRemote"), number(root, "edPollTime")};
    v.destSubfolder = text(root, "edDestSubfolder");
    v.proxyCombo = index(root, "cbProxy");
    v.proxyServer = text(root, "edProxy");
    v.proxyPort = number(root, "edProxyPort");
    v.proxyUsername = text(root, "edProxyUsername");
    v.proxyPassword = text(root, "edProxyPassword");
    v.proxyDomain = text(root, "edProxyDomain");
    v.adminPassword = text(root, "edRemotePassword");
    v.v4MMSLinkString = text(root, "edVideoLinkString");
    v.v4FlashLinkString = text(root, "edFlashLinkString");
    // The video link string has no field of its own: the link mode sets it.
    return v;
}

// Disabling the panel disables the controls inside it as well, while their values stay and are
// still read. Without such a panel the call does nothing.
void enableRemotePanel(QWidget* root, bool enabled) {
    if (auto* panel = root->findChild<QWidget*>("pnlRemote")) panel->setEnabled(enabled);
}

}  // namespace mosaro
