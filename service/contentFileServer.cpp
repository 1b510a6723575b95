/*
 * Adds caching rules for paths below "/content/" to the base file server: XML gets no-cache
 * headers, other files "must-revalidate".
 */
#include "contentFileServer.h"

#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "textUtils.h"

namespace mosaro {
namespace {

bool underContent(const std::string& path) { return startsWith(path, "/content/"); }

}  // namespace

bool TVRXFileServer::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                           TIdCustomHTTPServer& core, const std::string& documentPath) {
    // Removed before the base class sees the request, so it has no date to answer "not modified"
    // to.
    if (underContent(documentPath) && endsWith(documentPath, ".xml")) request.headerLines().remove("If-Modified-Since");
    return TFileServer::serve(thread, request, response, core, documentPath);
}

void TVRXFileServer::applyCachingRules(const std::string& documentPath, TIdHTTPResponseInfo& response) {
    // Paths outside "/content/" get no caching header from here.
    if (!underContent(documentPath)) return;
    if (endsWith(documentPath, ".xml"))
        setNoCacheHeaders(response);
    else
        response.cacheControl = "must-revalidate";
}

}  // namespace mosaro
