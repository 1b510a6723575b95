#pragma once
// The helper's two timer handlers: the poll of the main service's
// /helperstatus.json and the multicast announce (with the announce-entries
// message when the settings ask for it). Both run on the helper's main loop.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "announceMessages.h"
#include "loopTimer.h"
#include "timeUtils.h"

namespace mosaro {

class TMainServiceWatchdog;
class TVRXSettings;

class THelperAnnouncer {
public:
    // url -> body; raises on failure. Default: an HTTP client with 5000 ms time-outs.
    using HttpGet = std::function<std::string(const std::string& url)>;

    THelperAnnouncer(TMainServiceWatchdog& watchdog, std::string programFolder, std::string helperVersion,
                     Clock& clock = systemClock(), HttpGet get = {});

    // Each re-arms its timer at its end when it did its work; once a tick
    // finds JQcontrol/Enable off, both stay quiet until the helper restarts.
    void pollMainService(TLoopTimer& timer);
    void announce(TLoopTimer& timer);

    // Interval or MRpollInt in milliseconds (Msintervals) or seconds.
    static std::int64_t intervalMs(const TVRXSettings& settings, int value);
    const std::string& lastPollReply() const { return lastPollReply_; }

private:
    TAnnounceFacts gatherFacts(const TVRXSettings& settings, const std::string& bestInterface) const;
    void sendAnnounce(const std::string& bestInterface);
    void sendEntries();
    void send(const std::string& envelope);
    std::string envelope(const std::string& type, std::uint32_t counter, const std::string& body) const;

    TMainServiceWatchdog& watchdog_;
    std::string programFolder_;
    std::string helperVersion_;
    Clock& clock_;
    HttpGet get_;
    bool quiet_ = false;  // Enable was found off
    std::string lastPollReply_ = "{}";
    TChangeCounter announceCounter_;
    TChangeCounter publishCounter_;
};

}  // namespace mosaro
