/*
 * Sends a compiled-in file chosen by the last segment of the path. The header goes out first and
 * the bytes are then written straight to the connection, so the header fields must be set before
 * sendHeader. An unknown name is passed on or answered with 404, as notFound_ chooses.
 */
#include "internalServer.h"

#include "appInfo.h"
#include "asciiCase.h"
#include "httpConnection.h"
#include "httpResponseInfo.h"
#include "httpServer.h"
#include "internalFiles.h"

namespace mosaro {

bool TInternalServer::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                            TIdCustomHTTPServer& core, const std::string& documentPath) {
    // The prefix test ignores case, as the names do.
    if (asciiLowerCase(documentPath.substr(0, prefix().size())) != asciiLowerCase(prefix())) return false;
    std::string path = documentPath;
    if (!path.empty() && path.back() == '/') path += defaultName_;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    const std::string name = asciiLowerCase(path.substr(path.rfind('/') + 1));
    TInternalFileManager& files = TInternalFileManager::getInstance();
    if (!files.hasFile(name)) {
        if (!notFound_) return false;
        setErrorPage(response, 404);
        response.setCloseConnection(false);
        return true;
    }
    const std::span<const std::byte> bytes = files.getFile(name);
    response.setResponseCode(200);
    response.contentType = core.mimeTable().mimeTypeForFile(name);
    response.cacheControl = "public";
    if (hasAppInfo()) response.lastModified = localUnixToUtcUnix(getAppInfo().startTime());
    response.expires = UtcUnixSecs(nowUtcUnixMillis().value / 1000 + 1000LL * 86400);
    response.setContentLength(static_cast<std::int64_t>(bytes.size()));
    response.sendHeader();
    if (response.headOnly()) return true;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // The last block takes what is left: 12000 bytes go out as 5000, 5000 and 2000.
    for (std::size_t at = 0; at < bytes.size(); at += kBlockSize)
        thread.write(std::string_view(data + at, std::min(kBlockSize, bytes.size() - at)));
    return true;
}

}  // namespace mosaro
