#pragma once
// TTrayForm: the tray program's state logic. It polls the helper's status
// page and the service's news TOC, keeps the state (Running, Downloading
// remote content, Stopped, Please wait), and drives the icon, tooltip,
// balloons and address items through an ITrayView. It has no window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "timeUtils.h"
#include "trayRequester.h"
#include "trayView.h"

namespace mosaro {

struct TTraySettings {
    std::string host = "http://127.0.0.1";
    int serverPort = 2511;
    int queryIntervalMs = 4000;
    int timeoutMs = 45000;
    int port = 2510;  // Server Options/Port
    bool disableTrayIcon = false;
    bool disableTrayPopups = false;
    std::string appTitle = "Mosaro";

    // From the process's settings (raises what the settings model raises).
    static TTraySettings fromSettings();
};

using TAddressLister = std::function<std::vector<std::string>()>;

class TTrayForm {
public:
    enum State { kNoState = -1, kRunning = 0, kDownloading = 1, kStopped = 2, kPleaseWait = 3 };
    // Seconds after start during which a silent helper reads "Please wait".
    static constexpr int kStartGraceSecs = 20;
    static constexpr int kStartPauseMs = 3000;

    TTrayForm(TTraySettings settings, ITrayView& view, ITrayRequester& requester, TAddressLister addresses,
              Clock& clock = systemClock());

    // After the start-up pause: shows the icon and sends the first status
    // request. False (nothing done) when the icon is disabled: then there is
    // no timer either.
    bool startPolling();
    // QueryTimer's tick.
    void tick();
    // Before every popup, and on every tick (some tray hosts never say a
    // menu is about to open).
    void rebuildAddressItems();

    static const char* stateWord(int state);
    int state() const { return state_; }
    int previousState() const { return previousState_; }
    const TTraySettings& settings() const { return settings_; }
    std::string statusUrl() const;
    std::string newsUrl() const;
    // "%s\r\n%s\r\n%s" of the title, the word and the addresses.
    std::string tooltipText(const std::string& word) const;
    std::vector<std::string> addressUrls() const;

private:
    void setState(int newState);
    void setTooltip(const std::string& word);
    void showBalloon(const std::string& text, int timeoutMs);
    void sendStatusRequest();
    void sendNewsRequest();
    void statusFinished(const TTrayReply& reply);
    void newsFinished(const TTrayReply& reply);

    TTraySettings settings_;
    ITrayView& view_;
    ITrayRequester& requester_;
    TAddressLister addresses_;
    Clock& clock_;
    std::int64_t startTick_;  // on the tick clock: the start grace is elapsed time
    int state_ = kNoState;
    int previousState_ = kNoState;
    LocalUnixSecs newsTime_{0};
    std::int64_t newsTimestamp_ = 0;
    bool statusRunning_ = false;
    bool newsRunning_ = false;
};

}  // namespace mosaro
