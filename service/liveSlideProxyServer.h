#pragma once
// "/_1.2/liveslides/": slide pictures and live-status documents of the live
// encoders, answered from the slide cache so browsers never reach an
// encoder. A target must be a plain http URL whose origin is a live link.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "virtualServer.h"

namespace mosaro {

class TSlideEngine;

// A target URL as the proxy fetches it.
struct TLiveTarget {
    std::string origin;  // "http://host[:port]"
    std::string url;     // origin + path, without query or fragment
    std::string x, y;    // "x" and "y" of the target's own query, when given
    bool hasX = false, hasY = false;
};

// Parsed once, strictly: http only, no user-info; nothing otherwise.
std::optional<TLiveTarget> parseLiveTarget(const std::string& target);

class TLiveSlideProxyServer : public tvirtualserver {
public:
    TLiveSlideProxyServer(std::string prefix, std::shared_ptr<TSlideEngine> engine,
                          std::function<bool(const std::string&)> isLiveUrl);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    void answer(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, const std::string& target);

    std::shared_ptr<TSlideEngine> engine_;
    std::function<bool(const std::string&)> isLiveUrl_;
};

}  // namespace mosaro
