#pragma once
// The login document older client programs fetch: a fixed text that points
// them at this server's version-2 TOC.
#include "virtualServer.h"

namespace mosaro {

// The web host the login document's DTD is named on.
inline constexpr const char* kLoginDtdHost = "http://localhost";

class TVRXLoginPageServer : public tvirtualserver {
public:
    TVRXLoginPageServer() : tvirtualserver("", true) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;
};

}  // namespace mosaro
