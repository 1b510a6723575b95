/*
 * Carries out the view calls on one popup menu and the shared tray icon. The menu's first
 * separator is the boundary: the actions above it are the address items, which setAddressItems
 * replaces and addressItems reads back, and the fixed commands from the constructor sit below it.
 * The menu itself is the only record of the addresses, so there is no second list to keep in step.
 */
#include "trayMenuView.h"

#include <QAction>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "programFiles.h"
#include "serviceTrayIcon.h"
#include "statePictures.h"

namespace mosaro {

namespace {
QString qtText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

// Asks for the icon with picture 3, Please wait, as no state is known yet.
TTrayMenuView::TTrayMenuView(std::string programFolder, std::function<void()> quit)
    : programFolder_(std::move(programFolder)),
      quit_(std::move(quit)),
      icon_(TServiceTrayIcon::getInstance(statePicture(3))) {
    menu_.setObjectName("PopupMenu");
    menu_.addSeparator();
    addItem("mnuStart", "St&art", [this] { runConfigurationUtility({"start"}); });
    addItem("mnuStop", "&Stop", [this] { runConfigurationUtility({"stop"}); });
    menu_.addSeparator();
    addItem("mnuConfigure", "&Configure...", [this] { runConfigurationUtility({}); });
    menu_.addSeparator()->setObjectName("divExit");
    addItem("mnuHideIcon", "&Hide Icon", [this] {
        if (quit_) quit_();
    });
}

QAction* TTrayMenuView::addItem(const char* objectName, const char* caption, std::function<void()> onClick) {
    QAction* action = menu_.addAction(QString::fromUtf8(caption));
    action->setObjectName(objectName);
    QObject::connect(action, &QAction::triggered, this, [onClick = std::move(onClick)] { onClick(); });
    return action;
}

void TTrayMenuView::runConfigurationUtility(const QStringList& arguments) {
    // An argument vector, never a shell; the child starts in a session of its own.
    QProcess::startDetached(qtText(programFolder_ + kConfigProgramFile), arguments);
}

void TTrayMenuView::showIcon() {
    icon_.setPopupMenu(&menu_);
    icon_.leftClickMenu = true;
    // Menu and callback are in place before the icon becomes visible, so the first click finds
    // both. beforePopup_ is looked up at each popup, so it may be set before or after this call.
    icon_.setBeforePopup([this](TServiceTrayIcon&, const QPoint&) {
        if (beforePopup_) beforePopup_();
    });
    icon_.setVisible(true);
}

void TTrayMenuView::setStatePicture(int state) { icon_.setIcon(statePicture(state)); }

void TTrayMenuView::setTooltip(const std::string& text) { icon_.setTooltip(text); }

void TTrayMenuView::showBalloon(const std::string& title, const std::string& text, int timeoutMs) {
    icon_.showBalloon(title, text, timeoutMs);
}

QAction* TTrayMenuView::firstSeparator() const {
    for (QAction* action : menu_.actions())
        if (action->isSeparator()) return action;
    return nullptr;
}

std::vector<std::string> TTrayMenuView::addressItems() const {
    std::vector<std::string> urls;
    for (QAction* action : menu_.actions()) {
        if (action->isSeparator()) break;
        urls.push_back(action->text().toStdString());
    }
    return urls;
}

void TTrayMenuView::setAddressItems(const std::vector<std::string>& topToBottom) {
    // actions() returns a list by value, so removing actions from the menu does not disturb the
    // loop.
    for (QAction* action : menu_.actions()) {
        if (action->isSeparator()) break;
        menu_.removeAction(action);
        // Deletion waits for the event loop, so an action whose signal is still being handled is
        // not destroyed under it.
        action->deleteLater();
    }
    // Inserting each item before this same separator keeps the given order: A, then B, gives A, B,
    // separator.
    QAction* before = firstSeparator();
    for (const std::string& url : topToBottom) {
        auto* item = new QAction(qtText(url), &menu_);
        item->setObjectName("mnuOpenLibrary");
        // The URL is captured by copy, since the click comes long after the loop's reference is
        // gone.
        QObject::connect(item, &QAction::triggered, this, [url] { QDesktopServices::openUrl(QUrl(qtText(url))); });
        menu_.insertAction(before, item);
    }
}

}  // namespace mosaro
