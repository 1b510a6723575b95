#pragma once
// A timer of the helper's main loop: it fires only when the loop asks, so
// no two duties ever run at once. Enabling arms it one interval from now.
#include <cstdint>
#include <functional>

namespace mosaro {

class TLoopTimer {
public:
    void setInterval(std::int64_t ms) { intervalMs_ = ms; }
    std::int64_t interval() const { return intervalMs_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on, std::int64_t nowMs) {
        enabled_ = on;
        if (on) dueMs_ = nowMs + intervalMs_;
    }
    // Runs the handler when armed and due; the handler re-arms the timer itself.
    void fireIfDue(std::int64_t nowMs, const std::function<void()>& handler) {
        if (!enabled_ || nowMs < dueMs_) return;
        enabled_ = false;
        handler();
    }

private:
    std::int64_t intervalMs_ = 0;
    std::int64_t dueMs_ = 0;
    bool enabled_ = false;
};

}  // namespace mosaro
