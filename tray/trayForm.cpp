/*
 * Turns the replies to two polled requests into one state number and the icon, tooltip and balloon
 * calls that follow from it. A tick sends a status and a news request; their handlers run later,
 * clear the matching in-flight flag, parse the body and end in setState or showBalloon. The
 * handlers capture this and nothing here locks, so replies have to arrive on the ticking thread
 * while the form still exists.
 */
#include "trayForm.h"

#include <charconv>
#include <memory>

#include "exceptions.h"
#include "jqFormat.h"
#include "textUtils.h"
#include "vrxSettings.h"
#include "xmlDom.h"

namespace mosaro {

namespace {

// The news counts: a decimal integer, 0 when missing or not numeric.
std::int64_t countValue(const TElement& element, const char* name) {
    const std::string text = trimText(element.getOptionalAttribute(name));
    std::int64_t value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, so "12x" counts as 0, not 12; a number too large for 64
    // bits sets err and gives 0 as well.
    if (err != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// The root of a reply, or none when it does not parse.
std::unique_ptr<TDOMXMLParser> parseReply(const std::string& body) {
    try {
        return std::make_unique<TDOMXMLParser>(body);
    } catch (const Exception&) {
        return nullptr;
    }
}

}  // namespace

TTraySettings TTraySettings::fromSettings() {
    TVRXSettings& s = getSettings();
    TTraySettings t;
    t.host = s.getTrayHost();
    t.serverPort = s.getTrayServerPort();
    t.queryIntervalMs = s.getTrayQueryIntervalMS();
    t.timeoutMs = s.getTrayTimeoutMS();
    t.port = s.getServerOptionsPort();
    t.disableTrayIcon = s.getDisableTrayIcon();
    t.disableTrayPopups = s.getDisableTrayPopups();
    t.appTitle = s.getAppTitle();
    return t;
}

// The view, requester and clock are kept by reference and have to outlive the form. The start
// grace runs from here, not from startPolling, so a 3000 ms pause before polling leaves 17 of its
// 20 seconds.
TTrayForm::TTrayForm(TTraySettings settings, ITrayView& view, ITrayRequester& requester, TAddressLister addresses,
                     Clock& clock)
    : settings_(std::move(settings)),
      view_(view),
      requester_(requester),
      addresses_(std::move(addresses)),
      clock_(clock),
      startTick_(clock.tickCount64()) {}

const char* TTrayForm::stateWord(int state) {
    switch (state) {
        case kRunning:
            return "Running";
        case kDownloading:
            return "Downloading remote content";
        case kStopped:
            return "Stopped";
        case kPleaseWait:
            return "Please wait";
        default:
            return "";
    }
}

std::string TTrayForm::statusUrl() const {
    return jqFormat("%s:%u", settings_.host, static_cast<unsigned>(settings_.serverPort));
}

std::string TTrayForm::newsUrl() const {
    return jqFormat("%s:%u/tocnews.xml", settings_.host, static_cast<unsigned>(settings_.port));
}

std::vector<std::string> TTrayForm::addressUrls() const {
    std::vector<std::string> urls;
    for (const std::string& address : addresses_()) {
        // Port 80 is the HTTP default and is left out; port 2510 is appended as ":2510".
        urls.push_back(settings_.port == 80 ? jqFormat("http://%s", address)
                                            : jqFormat("http://%s:%d", address, settings_.port));
    }
    return urls;
}

std::string TTrayForm::tooltipText(const std::string& word) const {
    std::string addresses;
    for (const std::string& url : addressUrls()) {
        if (!addresses.empty()) addresses += "\r\n";
        addresses += url;
    }
    return jqFormat("%s\r\n%s\r\n%s", settings_.appTitle, word, addresses);
}

bool TTrayForm::startPolling() {
    if (settings_.disableTrayIcon) return false;
    view_.showIcon();
    setTooltip("Verifying...");
    sendStatusRequest();
    return true;
}

void TTrayForm::tick() {
    sendStatusRequest();
    sendNewsRequest();
    // Repeated even when the state is the same, because the address lines can change. Until a
    // first state is known, "Verifying..." stays.
    if (state_ != kNoState) setTooltip(stateWord(state_));
    rebuildAddressItems();
}

void TTrayForm::rebuildAddressItems() {
    std::vector<std::string> wanted = addressUrls();
    // Inserted one by one at the top: the menu shows them in reverse.
    std::vector<std::string> topToBottom(wanted.rbegin(), wanted.rend());
    if (view_.addressItems() == topToBottom) return;
    view_.setAddressItems(topToBottom);
}

void TTrayForm::setTooltip(const std::string& word) {
    if (word.empty()) return;
    view_.setTooltip(tooltipText(word));
}

void TTrayForm::showBalloon(const std::string& text, int timeoutMs) {
    if (settings_.disableTrayPopups || text.empty()) return;
    view_.showBalloon(settings_.appTitle, text, timeoutMs);
}

void TTrayForm::setState(int newState) {
    if (newState == state_) return;
    // Kept for the test below: only a direct step from Stopped to Running is announced, so Please
    // wait to Running at start-up is silent.
    previousState_ = state_;
    state_ = newState;
    setTooltip(stateWord(state_));
    view_.setStatePicture(state_);
    if (state_ == kStopped) {
        showBalloon("The service was stopped.", 30000);
    } else if (state_ == kRunning && previousState_ == kStopped) {
        showBalloon("The service is running.", 5000);
    }
}

void TTrayForm::sendStatusRequest() {
    if (statusRunning_) return;
    // Set before the call, so a handler run from inside get would still leave it false. With the
    // defaults, a 45000 ms timeout spans eleven 4000 ms ticks, which send no second status request
    // meanwhile.
    statusRunning_ = true;
    requester_.get(statusUrl(), [this](const TTrayReply& reply) { statusFinished(reply); });
}

void TTrayForm::sendNewsRequest() {
    if (newsRunning_) return;
    newsRunning_ = true;
    requester_.getIfModified(newsUrl(), newsTime_, [this](const TTrayReply& reply) { newsFinished(reply); });
}

void TTrayForm::statusFinished(const TTrayReply& reply) {
    statusRunning_ = false;
    if (!reply.success) {
        // Elapsed time, so that a clock change does not move the grace.
        const bool starting = clock_.tickCount64() - startTick_ < kStartGraceSecs * 1000LL;
        // With startTick_ at 5000, a failure at tick 24999 still reads Please wait and one at
        // 25000 reads Stopped. An earlier success does not end the grace.
        setState(starting ? kPleaseWait : kStopped);
        return;
    }
    auto doc = parseReply(reply.body);
    if (!doc || !doc->root->hasChild("ftpstatus")) return;
    const TElement& status = doc->root->getChild("ftpstatus");
    if (!status.hasAttribute("running")) return;
    // A usable answer rules out Stopped; the attribute only chooses between Downloading and
    // Running.
    setState(textToBool(status.getAttribute("running"), false) ? kDownloading : kRunning);
}

void TTrayForm::newsFinished(const TTrayReply& reply) {
    newsRunning_ = false;
    if (!reply.success) return;
    newsTime_ = reply.time;
    auto doc = parseReply(reply.body);
    if (!doc || !doc->root->hasChild("packages")) return;
    const TElement& packages = doc->root->getChild("packages");
    if (packages.hasAttribute("timestamp")) {
        const std::int64_t timestamp = countValue(packages, "timestamp");
        // Keeps the same news from being announced on every poll. Without the attribute this check
        // is skipped and the counts alone decide.
        if (timestamp == newsTimestamp_) return;
        newsTimestamp_ = timestamp;
    }
    // One balloon at most: added 2 with changed 5 shows only the text for new packages.
    if (countValue(packages, "added") > 0) {
        showBalloon("New packages are available.", 30000);
    } else if (countValue(packages, "changed") > 0) {
        showBalloon("A package has been updated.", 30000);
    }
}

}  // namespace mosaro
