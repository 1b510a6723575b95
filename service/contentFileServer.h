#pragma once
// The file server of the service's folders (content, skins, program-folder
// resources): package XML below "/content/" is never answered "not
// modified" and never cached; other content files are revalidated.
#include "fileServer.h"

namespace mosaro {

class TVRXFileServer : public TFileServer {
public:
    using TFileServer::TFileServer;

    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

protected:
    void applyCachingRules(const std::string& documentPath, TIdHTTPResponseInfo& response) override;
};

}  // namespace mosaro
