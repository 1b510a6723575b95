#pragma once
// The helper's status page: the tray asks "/" whether an FTP
// synchronisation run is under way.
#include <functional>
#include <string>

#include "virtualServer.h"

namespace mosaro {

class TTrayServer : public tvirtualserver {
public:
    // isRunning may be empty (no controller): the page then says "false".
    TTrayServer(std::string prefix, std::function<bool()> isRunning);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    static std::string statusDocument(bool running);

private:
    std::function<bool()> isRunning_;
};

}  // namespace mosaro
