/*
 * Answers one path with a small XML document that says whether a run is under way. The state is
 * asked through the callback on each request, so nothing is cached here.
 */
#include "trayServer.h"

#include "httpResponseInfo.h"
#include "logHandler.h"

namespace mosaro {

TTrayServer::TTrayServer(std::string prefix, std::function<bool()> isRunning)
    : tvirtualserver(std::move(prefix), true), isRunning_(std::move(isRunning)) {}

std::string TTrayServer::statusDocument(bool running) {
    return std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<mr-status>") +
           jqFormat("<ftpstatus running=\"%s\"></ftpstatus>", running ? "true" : "false") + "</mr-status>";
}

bool TTrayServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                        TIdCustomHTTPServer&, const std::string& documentPath) {
    // Only the exact prefix is answered; a longer path below it gives false.
    if (documentPath != prefix()) return false;
    try {
        // Built before the response is touched, so a callback that raises leaves the response as
        // it was.
        std::string document = statusDocument(isRunning_ && isRunning_());
        setNoCacheHeaders(response);
        response.contentType = "text/xml";
        response.contentLength = static_cast<std::int64_t>(document.size());
        response.bodyText = document;
        response.setCloseConnection(true);
    } catch (const std::exception& e) {
        getLog().warningException(e, "An error occurred while serving the action page");
    }
    // Also reached after a logged exception: the path was ours, so the result is true either way.
    return true;
}

}  // namespace mosaro
