#pragma once
// TServiceTrayIcon: the one icon of the program in the notification area, a
// thin adapter over QSystemTrayIcon. The right button opens the popup menu
// (Qt does that itself), the left button too when leftClickMenu is set, and a
// double click runs defaultItem. Qt adds the icon again when the tray host
// restarts.
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace mosaro {

class TServiceTrayIcon : public QObject {
public:
    // Tooltips are cut to this many UTF-16 units, at a character boundary.
    static constexpr int kMaxTooltipUnits = 127;
    using BeforePopup = std::function<void(TServiceTrayIcon& icon, const QPoint& where)>;

    // Made on first use, with the icon given then; lives until the process ends.
    static TServiceTrayIcon& getInstance(const QIcon& icon = QIcon());

    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const { return popupMenu_; }
    void setBeforePopup(BeforePopup callback) { beforePopup_ = std::move(callback); }
    void setVisible(bool visible);
    bool visible() const { return visible_; }
    // No change when equal to the last text; CR LF becomes a line break.
    void setTooltip(const std::string& text);
    const std::string& tooltip() const { return tooltip_; }
    // No change when it is the same picture.
    void setIcon(const QIcon& icon);
    void showBalloon(const std::string& title, const std::string& text, int timeoutMs);

    // Opens the menu at a point, as a click does.
    void popupAt(const QPoint& where);
    // The number of tooltips handed to the system (tests).
    int tooltipsSent() const { return tooltipsSent_; }
    QSystemTrayIcon& systemIcon() { return icon_; }

    bool leftClickMenu = false;
    QAction* defaultItem = nullptr;

    // UTF-16 text of at most maxUnits units, never ending inside a pair.
    static QString cutToUnits(const QString& text, int maxUnits);

private:
    explicit TServiceTrayIcon(const QIcon& icon);
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon icon_;
    QMenu* popupMenu_ = nullptr;
    BeforePopup beforePopup_;
    QMetaObject::Connection aboutToShow_;
    std::string tooltip_;
    qint64 iconKey_ = 0;
    bool visible_ = false;
    int tooltipsSent_ = 0;
};

}  // namespace mosaro
