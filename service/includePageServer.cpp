/*
 * Fills an HTML template with the details of one package, which it finds from the request path:
 * the file name and an optional "www_res" step are cut off, and the folder that remains is the
 * lookup key. The template is read anew for each page, so an edited one shows without a restart.
 */
#include "includePageServer.h"

#include "escaping.h"
#include "exceptions.h"
#include "fileStream.h"
#include "filePaths.h"
#include "httpResponseInfo.h"
#include "textUtils.h"
#include "timeUtils.h"

namespace mosaro {

TQuorvIncludeServer::TQuorvIncludeServer(std::string templateFolder, TPackageDetailsLookup lookup)
    : tvirtualserver("", true),
      templateFolder_(templateFolder.empty() ? std::string() : withTrailingSlash(templateFolder)),
      lookup_(std::move(lookup)) {}

bool TQuorvIncludeServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                                TIdCustomHTTPServer&, const std::string& documentPath) {
    if (!endsWith(documentPath, ".files/quorvinclude.html") &&
        !endsWith(documentPath, ".files/www_res/quorvinclude.html"))
        return false;
    const std::string templateFile = templateFolder_ + "quorvinclude.html";
    if (templateFolder_.empty() || !fileExistsLongPath(templateFile)) return false;

    std::string folder = textBeforeLastChar(documentPath, '/');
    // Both link forms must reach the same key: "/c/a.files/www_res/quorvinclude.html" is cut twice
    // and "/c/a.files/quorvinclude.html" once, and both leave "/c/a.files".
    if (endsWith(folder, "www_res")) folder = textBeforeLastChar(folder, '/');
    TSimplePackageDetails details;
    try {
        lookup_(urlEncodePathName(folder + "/"), details);
    } catch (const CollectionElementMissingException&) {
        // The path has the form this server answers, so an unknown package ends here with 404 and
        // is not passed on.
        setErrorPage(response, 404);
        return true;
    }
    std::string page;
    try {
        page = TJQFileStream::readFile(templateFile);
    } catch (const Exception&) {
        page.clear();
    }
    page = replaceInText(page, "$pid", htmlEscape(details.pid), rfReplaceAll);
    page = replaceInText(page, "$title", htmlEscape(details.title), rfReplaceAll);
    page = replaceInText(page, "$description", htmlEscape(details.comment), rfReplaceAll);
    page = replaceInText(page, "$length", htmlEscape(durationText(details.length)), rfReplaceAll);
    response.bodyText = std::move(page);
    return true;
}

}  // namespace mosaro
