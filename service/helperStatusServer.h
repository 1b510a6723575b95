#pragma once
// The liveness answer the helper service polls.
#include "virtualServer.h"

namespace mosaro {

class THelperStatusServer : public tvirtualserver {
public:
    explicit THelperStatusServer(std::string path) : tvirtualserver(std::move(path), true) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;
};

}  // namespace mosaro
