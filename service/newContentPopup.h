#pragma once
// The new-content notice the service carries. A service has no display, so
// it never gets a window and is never shown; what matters is its creation,
// the service's first use of the settings: the settings file is found and
// loaded (or the program halts) before the command line is looked at.
#include <string>

namespace mosaro {

class TnewContentPopup {
public:
    // Reads General/AppTitle for the notice's title.
    TnewContentPopup();
    const std::string& title() const { return title_; }
    // What "View" opens: the local library on Server Options/Port.
    static std::string viewUrl();

private:
    std::string title_;
};

}  // namespace mosaro
