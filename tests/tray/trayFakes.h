/*
 * Replaces the two interfaces the tray logic talks to, so that it runs without a desktop or a
 * network. RecordingView stores what it is told for later comparison. ScriptedRequester sends
 * nothing: it queues each request with its handler, and the handler runs only when the test calls
 * answer(), inside that call. The test thus decides the order and moment of the replies.
 */
#pragma once
// A recording view and a requester whose replies the test hands out.
#include <deque>
#include <string>
#include <vector>

#include "trayRequester.h"
#include "trayView.h"

namespace mosaro::test {

struct Balloon {
    std::string title, text;
    int timeoutMs;
    bool operator==(const Balloon&) const = default;
};

class RecordingView : public ITrayView {
public:
    void showIcon() override { ++iconsShown; }
    void setStatePicture(int state) override { pictures.push_back(state); }
    void setTooltip(const std::string& text) override { tooltips.push_back(text); }
    void showBalloon(const std::string& title, const std::string& text, int timeoutMs) override {
        balloons.push_back({title, text, timeoutMs});
    }
    // Returns the list last set, so a caller that compares before rebuilding sees its own earlier
    // result.
    std::vector<std::string> addressItems() const override { return items; }
    void setAddressItems(const std::vector<std::string>& topToBottom) override {
        items = topToBottom;
        // Counts calls, including those that set an equal list, so needless rebuilds can be
        // detected.
        ++itemRebuilds;
    }

    int iconsShown = 0;
    std::vector<int> pictures;
    std::vector<std::string> tooltips;
    std::vector<Balloon> balloons;
    std::vector<std::string> items;
    int itemRebuilds = 0;
};

class ScriptedRequester : public ITrayRequester {
public:
    struct Pending {
        std::string url;
        bool conditional;
        LocalUnixSecs time;
        TTrayReplyHandler done;
    };
    void get(const std::string& url, TTrayReplyHandler done) override {
        pending.push_back({url, false, LocalUnixSecs(0), std::move(done)});
    }
    void getIfModified(const std::string& url, LocalUnixSecs time, TTrayReplyHandler done) override {
        pending.push_back({url, true, time, std::move(done)});
    }
    // Ends the oldest pending request of that kind with the reply.
    bool answer(bool conditional, TTrayReply reply) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->conditional != conditional) continue;
            // The request is moved out and erased before its handler runs, because a handler may
            // send a new request, and that push_back would invalidate the iterator.
            Pending p = std::move(*it);
            pending.erase(it);
            p.done(reply);
            return true;
        }
        return false;
    }
    std::size_t count(bool conditional) const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& p : pending) n += p.conditional == conditional;
        return n;
    }
    std::deque<Pending> pending;
};

}  // namespace mosaro::test
