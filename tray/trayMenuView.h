#pragma once
// The tray's desktop side: the popup menu (address items, "St&art", "&Stop",
// "&Configure...", "&Hide Icon"), the state pictures and the icon. Start,
// Stop and Configure run the configuration utility from the program folder.
#include <QMenu>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "trayView.h"

class QAction;

namespace mosaro {

class TServiceTrayIcon;

class TTrayMenuView : public QObject, public ITrayView {
public:
    // programFolder ends with "/"; quit ends the program ("&Hide Icon").
    TTrayMenuView(std::string programFolder, std::function<void()> quit);

    void showIcon() override;
    void setStatePicture(int state) override;
    void setTooltip(const std::string& text) override;
    void showBalloon(const std::string& title, const std::string& text, int timeoutMs) override;
    std::vector<std::string> addressItems() const override;
    void setAddressItems(const std::vector<std::string>& topToBottom) override;

    // Called before the menu opens.
    void setBeforePopup(std::function<void()> callback) { beforePopup_ = std::move(callback); }
    QMenu& menu() { return menu_; }
    TServiceTrayIcon& icon() { return icon_; }

private:
    QAction* addItem(const char* objectName, const char* caption, std::function<void()> onClick);
    void runConfigurationUtility(const QStringList& arguments);
    QAction* firstSeparator() const;

    std::string programFolder_;
    std::function<void()> quit_;
    std::function<void()> beforePopup_;
    QMenu menu_;
    TServiceTrayIcon& icon_;
};

}  // namespace mosaro
