/*
 * Passes menu, tooltip, icon and visibility on to one QSystemTrayIcon and remembers what it last
 * passed, so that setting the same value again does nothing. Clicks come back through activated,
 * which opens the menu at the cursor or triggers defaultItem. However the menu opens, its
 * aboutToShow signal runs the beforePopup callback first.
 */
#include "serviceTrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "logHandler.h"

namespace mosaro {

namespace {
void logLine(const std::string& text, TLogLevel level) {
    if (hasLog()) getLog().log(text, level);
}
}  // namespace

TServiceTrayIcon& TServiceTrayIcon::getInstance(const QIcon& icon) {
    // Never freed: it must outlive every caller until the process ends.
    static auto* instance = new TServiceTrayIcon(icon);
    return *instance;
}

TServiceTrayIcon::TServiceTrayIcon(const QIcon& icon) : icon_(icon) {
    iconKey_ = icon.cacheKey();
    QObject::connect(&icon_, &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    logLine("Created service tray icon", TLogLevel::FINE);
}

void TServiceTrayIcon::setPopupMenu(QMenu* menu) {
    if (menu == popupMenu_) return;
    // Without this the former menu would go on calling beforePopup_. On the first call the
    // connection is empty and nothing happens.
    QObject::disconnect(aboutToShow_);
    popupMenu_ = menu;
    icon_.setContextMenu(menu);
    if (menu) {
        // Also for the right button, whose menu Qt opens by itself.
        aboutToShow_ = QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
            // Read at each opening, so a callback set after the menu counts as well.
            if (beforePopup_) beforePopup_(*this, QCursor::pos());
        });
    }
}

void TServiceTrayIcon::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    icon_.setVisible(visible);
}

QString TServiceTrayIcon::cutToUnits(const QString& text, int maxUnits) {
    if (text.size() <= maxUnits) return text;
    int end = maxUnits;
    // With maxUnits 127 and a pair at indexes 126 and 127, the cut moves to 126 units. For a
    // longer text maxUnits must be at least 1.
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end);
}

void TServiceTrayIcon::setTooltip(const std::string& text) {
    if (text == tooltip_) return;
    tooltip_ = text;
    // Cut before the line breaks are shortened, so the shown text can end up below the limit;
    // tooltip_ keeps the full text for the comparison.
    QString shown = cutToUnits(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), kMaxTooltipUnits);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    icon_.setToolTip(shown);
    ++tooltipsSent_;
}

void TServiceTrayIcon::setIcon(const QIcon& icon) {
    // Copies of a QIcon share the cache key; an icon drawn anew has another one and is sent, even
    // if it looks the same.
    if (icon.cacheKey() == iconKey_) return;
    iconKey_ = icon.cacheKey();
    icon_.setIcon(icon);
}

void TServiceTrayIcon::showBalloon(const std::string& title, const std::string& text, int timeoutMs) {
    icon_.showMessage(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QSystemTrayIcon::Information,
                      timeoutMs);
}

void TServiceTrayIcon::popupAt(const QPoint& where) {
    if (!popupMenu_) {
        logLine("Failed to show popup menu: no popup menu set", TLogLevel::WARNING);
        return;
    }
    // beforePopup runs from the menu's aboutToShow.
    popupMenu_->popup(where);
}

void TServiceTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Context:
            if (!popupMenu_) popupAt(QCursor::pos());  // logs the missing menu
            break;
        case QSystemTrayIcon::Trigger:
            if (leftClickMenu) popupAt(QCursor::pos());
            break;
        case QSystemTrayIcon::DoubleClick:
            if (defaultItem) defaultItem->trigger();
            break;
        default:
            break;
    }
}

}  // namespace mosaro
