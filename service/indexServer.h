#pragma once
// HTML listings of the folders below the content folder.
#include "virtualServer.h"

namespace mosaro {

class TIndexServer : public tvirtualserver {
public:
    // root: the library root; "/content/..." lists root + "content/...".
    TIndexServer(std::string rootFolder, std::string prefix);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    std::string root_;  // with a trailing "/"
    std::string head_;
};

}  // namespace mosaro
