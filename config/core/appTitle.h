#pragma once
// The application's title, in UTF-8. Before the program's window system is
// there the title is only stored; once a window is attached, a title that
// differs from the window's, or one still pending, goes to it.
#include <functional>
#include <string>

namespace mosaro {

struct TTitleWindow {
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};

void setApplicationTitle(const std::string& title);
// The window's title while one is attached, else the stored one.
std::string applicationTitle();
// Attaches the program's window (an empty one detaches it) and hands it a
// pending title.
void attachTitleWindow(TTitleWindow window);

}  // namespace mosaro
