#pragma once
// How the tray's state logic asks for its two documents. Each request runs in
// the background and its end is handed back on the main thread.
#include <functional>
#include <string>

#include "timeUtils.h"

namespace mosaro {

struct TTrayReply {
    bool success = false;
    std::string body;
    // For the conditional GET: the time it returned (unchanged on failure).
    LocalUnixSecs time{0};
};

using TTrayReplyHandler = std::function<void(const TTrayReply& reply)>;

class ITrayRequester {
public:
    virtual ~ITrayRequester() = default;
    virtual void get(const std::string& url, TTrayReplyHandler done) = 0;
    virtual void getIfModified(const std::string& url, LocalUnixSecs time, TTrayReplyHandler done) = 0;
};

}  // namespace mosaro
