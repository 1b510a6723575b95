/*
 * Keeps an application title that can be set before a window exists and hands it over once one is
 * attached. One mutex guards the shared state and stays held while the window's get and set run,
 * so neither may call these functions.
 */
#include "appTitle.h"

#include <mutex>

namespace mosaro {

namespace {

struct TitleState {
    std::mutex lock;
    std::string stored;
    bool pending = false;
    TTitleWindow window;
};

TitleState& state() {
    static auto* s = new TitleState();  // lives until the process ends
    return *s;
}

void applyLocked(TitleState& s, const std::string& title) {
    if (!s.window.set) {
        s.stored = title;
        s.pending = true;
        return;
    }
    // The pending test comes first, so a stored title is set without asking get.
    if (s.pending || s.window.get() != title) s.window.set(title);
    s.stored.clear();
    s.pending = false;
}

}  // namespace

void setApplicationTitle(const std::string& title) {
    TitleState& s = state();
    std::lock_guard guard(s.lock);
    applyLocked(s, title);
}

std::string applicationTitle() {
    TitleState& s = state();
    std::lock_guard guard(s.lock);
    return s.window.get ? s.window.get() : s.stored;
}

void attachTitleWindow(TTitleWindow window) {
    TitleState& s = state();
    std::lock_guard guard(s.lock);
    s.window = std::move(window);
    if (s.window.set && s.pending) applyLocked(s, s.stored);
}

}  // namespace mosaro
