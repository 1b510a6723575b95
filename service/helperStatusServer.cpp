/*
 * Answers a path equal to the prefix with a fixed JSON body marked as not cacheable, and declines
 * other paths by returning false.
 */
#include "helperStatusServer.h"

#include "httpResponseInfo.h"

namespace mosaro {

bool THelperStatusServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                                TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    response.contentType = "text/json";
    response.bodyText = "{\"status\": \"ok\"}";
    setNoCacheHeaders(response);
    return true;
}

}  // namespace mosaro
