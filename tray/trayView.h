#pragma once
// What the tray's state logic needs from the desktop side: the icon, its
// tooltip and balloons, and the address items of the menu. The Qt view is
// one implementation; tests record the calls.
#include <string>
#include <vector>

namespace mosaro {

class ITrayView {
public:
    virtual ~ITrayView() = default;
    // Shows the icon with the menu; called once, after the start-up pause.
    virtual void showIcon() = 0;
    virtual void setStatePicture(int state) = 0;
    // Lines are separated by CR LF.
    virtual void setTooltip(const std::string& text) = 0;
    virtual void showBalloon(const std::string& title, const std::string& text, int timeoutMs) = 0;
    // The URLs of the items above the first separator, top to bottom.
    virtual std::vector<std::string> addressItems() const = 0;
    virtual void setAddressItems(const std::vector<std::string>& topToBottom) = 0;
};

}  // namespace mosaro
